# The install a publisher ships, laid out by `cmake --install <tree> --prefix <folder>`
# (docs/publishing.md, "The install"): the launcher under the game's program name, the loader beside
# it, the skins and languages as res\ and the empty res\data\. What the build cannot give (the run
# configuration, the game, the maker's and the partners' files) is named by the install, one line
# each (QvInstallLeft.cmake). The roads lay out their installs through it too.
set(QV_PROGRAM_NAME "dravik" CACHE STRING
    "The launcher's file name without .exe in the laid-out install; the loader goes beside it as <name>_main.exe")
if(NOT QV_PROGRAM_NAME MATCHES "^[A-Za-z0-9][A-Za-z0-9_.-]*$" OR QV_PROGRAM_NAME MATCHES "\\.$")
  message(FATAL_ERROR "QV_PROGRAM_NAME is \"${QV_PROGRAM_NAME}\": it must be a file name of letters, digits, "
                      "'_', '.' and '-' without .exe")
endif()

# The loader of op_id 3833 starts dravik.exe beside itself, whatever the launcher is called: in an
# install of another name it finds no launcher and starts nothing.
if(NOT QV_PROGRAM_NAME STREQUAL "dravik")
  message(WARNING "QV_PROGRAM_NAME = ${QV_PROGRAM_NAME}: the loader ${QV_PROGRAM_NAME}_main.exe of op_id 3833 "
                  "starts dravik.exe beside itself, so in this install it finds no launcher and starts nothing; a "
                  "build for op_id 3833 keeps the default, dravik")
endif()

function(qv_install_layout)
  if(NOT (TARGET qvLauncher AND TARGET dravik_main))
    return()
  endif()
  install(PROGRAMS $<TARGET_FILE:qvLauncher> DESTINATION . RENAME ${QV_PROGRAM_NAME}.exe)
  # The launcher of op_id 3833 starts <its own name>_main.exe when the game has ended.
  install(PROGRAMS $<TARGET_FILE:dravik_main> DESTINATION . RENAME ${QV_PROGRAM_NAME}_main.exe)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/skins/launcher/ DESTINATION res)
  install(DIRECTORY DESTINATION res/data)
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/QvInstallLeft.cmake)
endfunction()
