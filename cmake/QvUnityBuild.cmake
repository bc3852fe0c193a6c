# Unity builds of the trees that exist only to run the tests: the 64-bit Windows tree (the shipped
# programs are 32-bit and keep one object per source in their own tree) and the native sanitizer
# trees. A target's sources are compiled eight to a unit: most of a source's own compile time is
# what every unit pays again (the precompiled header read in, the same templates instantiated,
# emitted and assembled), and the 64-bit tree took about two fifths of the processor time this way.
# -DCMAKE_UNITY_BUILD=OFF builds such a tree one object per source.
if(NOT DEFINED CMAKE_UNITY_BUILD)
  if((WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8) OR (NOT WIN32 AND QV_SANITIZE))
    set(CMAKE_UNITY_BUILD ON)
  endif()
endif()
if(CMAKE_UNITY_BUILD)
  # Within a unit every source is an included file, for which GCC warns of a type of its own
  # anonymous namespace used by a type outside it (a test fixture's TEST, say): harmless in a
  # source file, and the reason the warning exists (a header) does not apply.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Sources whose file-local names (their anonymous namespace's constants, types and helpers) are
# also another source's of the same target: in one unit the two would clash, so each of these is
# compiled on its own.
set(QV_UNITY_APART
  kits/duilib/tests/webbrowser_test.cpp
  launcher/channels/hall/GameHallOstraGlimmoraChannelState.cpp
  launcher/channels/hall/GameHallPellowChannelState.cpp
  launcher/channels/hall/GameHallTovaniChannelState.cpp
  launcher/channels/hall/KelbyLobbyChannelState.cpp
  launcher/channels/hall/MakerHallChannelState.cpp
  launcher/channels/hall/MarvaneChannelState.cpp
  launcher/channels/hall/PalvoLobbyChannelState.cpp
  launcher/channels/hall/tests/DovelChannelTest.cpp
  launcher/channels/hall/tests/GlimmoraRunTest.cpp
  launcher/channels/hall/tests/PalvoLobbyChannelTest.cpp
  launcher/channels/hall/tests/QvT3HallChannelTest.cpp
  launcher/channels/hall/tests/TovaniPCChannelTest.cpp
  launcher/channels/sdk/GameHallDunmoreChannelState.cpp
  launcher/channels/sdk/GameHallNimboChannelState.cpp
  launcher/channels/sdk/GameNimboVer2ChannelState.cpp
  launcher/channels/sdk/SteamChannelState.cpp
  launcher/channels/sdk/tests/DunmoreChannelTest.cpp
  launcher/channels/web/BrumbyAccountService.cpp
  launcher/channels/web/GameHallMobileGameChannelState.cpp
  launcher/channels/web/MobileAccountService.cpp
  launcher/channels/web/OrvellAccountService.cpp
  launcher/channels/web/OrvellChannelState.cpp
  launcher/channels/web/tests/OrvellAccountServiceTest.cpp
  launcher/channels/web/tests/OrvellChannelTest.cpp
  launcher/channels/web/tests/QrPaymentTest.cpp
  launcher/channels/web/tests/WebAccountBridgeTest.cpp
  launcher/foundation/desktop_client_folders_win.cpp
  launcher/foundation/file_system_win.cpp
  launcher/foundation/process_util_win.cpp
  launcher/foundation/tests/base64_test.cpp
  launcher/foundation/zip_unpacker_win.cpp
  launcher/telemetry/tests/report_mgr_test.cpp
  launcher/ui/PartnerLinkLauncherWnd.cpp
  launcher/ui/tests/launcher_wnd_family_test.cpp
  launcher/update/install_journal_win.cpp
  launcher/update/keep_both_win.cpp
  launcher/update/tests/full_update_test.cpp
  launcher/update/tests/package_files_test.cpp
  launcher/update/tests/upgrade_handler_test.cpp
  launcher/update/upgrade_handler.cpp
)

# A source that replaces the global operator new and delete (a test's failing allocations) is
# compiled on its own too: in a unit with code that allocates, GCC pairs their calls and warns.
list(APPEND QV_UNITY_APART launcher/foundation/tests/failing_allocations.cpp)

# Marks the sources of QV_UNITY_APART in every target that compiles them.
function(qv_unity_apart)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  set(apart "")
  foreach(src IN LISTS QV_UNITY_APART)
    list(APPEND apart ${CMAKE_SOURCE_DIR}/${src})
  endforeach()
  qv_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(sources ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    if(NOT sources)
      continue()
    endif()
    foreach(src IN LISTS sources)
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
      if(path IN_LIST apart)
        set_source_files_properties(${path} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
