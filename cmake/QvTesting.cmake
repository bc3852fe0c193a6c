# Test executables. Under the Windows build every test runs through scripts/wine-run.sh; the
# fixtures below start what tests need outside Wine (the loopback server, the link peers, Xvfb).
include(GoogleTest)

if(CMAKE_CROSSCOMPILING AND WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QV_WINE_ARCH x86_64)
  else()
    set(QV_WINE_ARCH i686)
  endif()
  # One path without arguments: gtest discovery does not pass an emulator's arguments through.
  file(WRITE ${CMAKE_BINARY_DIR}/wine-run
    "#!/bin/sh\nexec \"${CMAKE_SOURCE_DIR}/scripts/wine-run.sh\" --root \"${CMAKE_BINARY_DIR}\" --arch ${QV_WINE_ARCH} \"$@\"\n")
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
endif()
set(QV_SCRATCH_DIR ${CMAKE_BINARY_DIR}/wine/d)

# A test that needs a Wine session of its own asks ctest for one lane of the resource wine_session
# (scripts/wine-ctest.sh and scripts/test give ctest the tree's lanes, ROOT/wine/sessions.json);
# scripts/wine-run.sh runs its programs in the lane given. Without the resource file the test holds
# lane 0, the tree's own prefix, alone, as every such test does.
set(QV_OWN_SESSION_PROPERTIES RESOURCE_GROUPS wine_session:1)

# qv_shipped_programs builds exactly what the tests labelled shipped_programs run (their test
# programs, the programs, doubles and tools these start), so that their run under the emulator can
# start before the rest of the tree is built (scripts/test). A shipped test adds what it runs with
# qv_shipped_needs beside its label; qv_add_gtest(... SHIPPED) adds its test program itself.
add_custom_target(qv_shipped_programs)
function(qv_shipped_needs)
  add_dependencies(qv_shipped_programs ${ARGN})
endfunction()

# qv_add_gtest(NAME SOURCES... [LIBS libs...] [NEEDS loopback linkpeers partnerpeer xvfb] [TIMEOUT s]
#              [NO_EMULATOR ALL | Suite.Case...] [SHIPPED] [LOCKS names...]
#              [OWN_SESSION ALL | Suite.Case...] [ENV NAME=value...])
# One ctest entry per test case. NEEDS lists the fixtures the tests use:
#   loopback   the scriptable HTTP(S) server of tests/server (port in QV_LOOPBACK_PORT)
#   linkpeers  the TCP and WebSocket peers of tests/server (port in QV_LINKPEER_PORT)
#   partnerpeer  the scripted partner programs of tests/server (control port in QV_PARTNER_PEER_PORT)
#   xvfb       a real X display (Windows tests then run in the x11 prefix)
# NO_EMULATOR labels the listed test cases (or ALL of them) no_emulator: they cannot run where the
# 32-bit programs run under the qemu-i386 user emulator (scripts/test: a time limit that emulation
# stretches, say), so there they run on the 64-bit build only. Say why beside the call.
# LOCKS names what the test cases hold alone (ctest RESOURCE_LOCK): no two tests holding one run at once.
# OWN_SESSION runs the listed test cases (or ALL) each in a Wine session of its own (a lane, see
# QV_OWN_SESSION_PROPERTIES): for programs that hold something session-wide, a named mutex or pipe, or that
# end processes of the session by name.
# SHIPPED labels every test case shipped_programs: tests of the shipped programs as processes, which
# the 32-bit run under the emulator runs by default (scripts/test). A case that is also no_emulator
# carries that label only. ENV sets further environment variables for every test case (under Wine,
# a locale's name sets the program's ANSI code page: launcher/foundation/CMakeLists.txt). Where
# ctest runs with QV_CTEST_SHIPPED_ONLY=1 set (that run), the test
# programs without SHIPPED are not listed at all: their discovery would run each of them under the
# emulator, and the rest of the tree may still be building beside the run.
# qv_add_test_library(NAME SOURCES ... LIBS ...): test code that several test programs share, compiled
# once (as their own sources are: cmake/QvPrecompiledHeaders.cmake) rather than in each program.
function(qv_add_test_library name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY QV_TEST_PROGRAMS ${name})
  target_link_libraries(${name} PUBLIC ${T_LIBS} qv_test_support GTest::gtest GTest::gmock)
endfunction()

function(qv_add_gtest name)
  cmake_parse_arguments(T "SHIPPED" "TIMEOUT" "SOURCES;LIBS;NEEDS;NO_EMULATOR;LOCKS;OWN_SESSION;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  # Its sources are compiled as test code (cmake/QvPrecompiledHeaders.cmake).
  set_property(GLOBAL APPEND PROPERTY QV_TEST_PROGRAMS ${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qv_test_support GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "QV_SCRATCH_DIR=${QV_SCRATCH_DIR}" ${T_ENV})
  set(fixtures "")
  set(lock_names ${T_LOCKS})
  foreach(need IN LISTS T_NEEDS)
    list(APPEND fixtures ${need})
    if(need STREQUAL "xvfb")
      list(APPEND env "QV_WINE_DISPLAY=x11")
      # One window on the shared display at a time, so a screenshot shows only its own window.
      list(APPEND lock_names xvfb_display)
    elseif(need STREQUAL "loopback")
      list(APPEND env "QV_LOOPBACK_PORT_FILE=${QV_SCRATCH_DIR}/loopback.port")
    elseif(need STREQUAL "linkpeers")
      list(APPEND env "QV_LINKPEER_PORT_FILE=${QV_SCRATCH_DIR}/linkpeers.port")
    elseif(need STREQUAL "partnerpeer")
      list(APPEND env "QV_PARTNER_PEER_PORT_FILE=${QV_SCRATCH_DIR}/partnerpeer.port")
    endif()
  endforeach()
  set(locks "")
  if(lock_names)
    set(locks "RESOURCE_LOCK [==[${lock_names}]==]")
  endif()
  get_property(includes_before DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # The discovery script splits list values of PROPERTIES into separate arguments, so a second
  # variable or fixture would be lost (and with it the fixture). Set the list-valued properties
  # from a script of our own that ctest reads after the discovered tests.
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT [==[${env}]==] FIXTURES_REQUIRED [==[${fixtures}]==] ${locks})\n"
    "endif()\n")
  if(T_OWN_SESSION STREQUAL "ALL")
    file(APPEND ${props} "if(DEFINED ${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${QV_OWN_SESSION_PROPERTIES}\n"
      "    ENVIRONMENT [==[${env};QV_WINE_OWN_SESSION=1]==])\nendif()\n")
  elseif(T_OWN_SESSION)
    file(APPEND ${props} "set_tests_properties(${T_OWN_SESSION} PROPERTIES ${QV_OWN_SESSION_PROPERTIES}\n"
      "  ENVIRONMENT [==[${env};QV_WINE_OWN_SESSION=1]==])\n")
  endif()
  # ctest adds labels up (each set_tests_properties appends to LABELS): a case that is no_emulator
  # must not get shipped_programs too, or the 64-bit run (-LE shipped_programs) and the emulator's
  # (-LE no_emulator) both leave it out (scripts/run_selection.py checks every test has a run).
  if(T_SHIPPED AND NOT T_NO_EMULATOR STREQUAL "ALL")
    file(APPEND ${props} "if(DEFINED ${name}_TESTS)\n"
      "  set(qv_shipped_cases \${${name}_TESTS})\n")
    if(T_NO_EMULATOR)
      file(APPEND ${props} "  list(REMOVE_ITEM qv_shipped_cases ${T_NO_EMULATOR})\n")
    endif()
    file(APPEND ${props} "  if(qv_shipped_cases)\n"
      "    set_tests_properties(\${qv_shipped_cases} PROPERTIES LABELS shipped_programs)\n  endif()\nendif()\n")
  endif()
  if(T_NO_EMULATOR STREQUAL "ALL")
    file(APPEND ${props} "if(DEFINED ${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS no_emulator)\nendif()\n")
  elseif(T_NO_EMULATOR)
    file(APPEND ${props} "set_tests_properties(${T_NO_EMULATOR} PROPERTIES LABELS no_emulator)\n")
  endif()
  if(T_SHIPPED)
    qv_shipped_needs(${name})
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
  else()
    get_property(discovery DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    if(includes_before)
      list(REMOVE_ITEM discovery ${includes_before})
    endif()
    set(listed ${CMAKE_CURRENT_BINARY_DIR}/${name}_listed.cmake)
    file(WRITE ${listed} "if(NOT \"\$ENV{QV_CTEST_SHIPPED_ONLY}\" STREQUAL \"1\")\n")
    foreach(f IN LISTS discovery props)
      file(APPEND ${listed} "  include([==[${f}]==])\n")
    endforeach()
    file(APPEND ${listed} "endif()\n")
    set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes_before} ${listed})
  endif()
endfunction()
