# Precompiled headers of the Windows trees: every C++ source of a Windows target is compiled with
# <winsock2.h> and <windows.h> already read (in that order: winsock2.h must come before windows.h),
# from one precompiled header that every target reuses. The system headers are the bulk of most
# sources' compile time. Every source is compiled with the same definitions (UNICODE, NOMINMAX,
# _WIN32_WINNT, ...: the top CMakeLists.txt), and no source defines a macro that these headers
# read before including them, so a source means what it meant without the header.
# The test programs' own sources (qv_add_gtest) are compiled at -O1 (what they test keeps its
# optimisation in the programs; for the tests' bodies -O1 halves the compile time of -O2) from a
# header of their own that also holds GoogleTest and GoogleMock, read by every one of them.
# QV_PRECOMPILED_HEADERS=OFF builds without either header.
option(QV_PRECOMPILED_HEADERS "Precompile the Windows system headers (Windows trees)" ON)

# qv_targets_below(DIR OUT): the build targets defined in DIR and its subfolders.
function(qv_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qv_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(qv_precompile_windows_headers)
  if(NOT (WIN32 AND QV_PRECOMPILED_HEADERS))
    return()
  endif()
  add_library(qv_windows_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/windows_pch.cpp)
  target_precompile_headers(qv_windows_pch PRIVATE <winsock2.h> <windows.h>)
  get_property(test_programs GLOBAL PROPERTY QV_TEST_PROGRAMS)
  if(test_programs)
    # A header is reused only with the flags it was built with: the same -O1 and GoogleTest's
    # definitions (from its targets) here as in the test programs.
    add_library(qv_windows_test_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/windows_pch.cpp)
    target_link_libraries(qv_windows_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(qv_windows_test_pch PRIVATE -O1)
    target_precompile_headers(qv_windows_test_pch PRIVATE <winsock2.h> <windows.h>
      <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  qv_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^qv_windows(_test)?_pch$" OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    if(t IN_LIST test_programs)
      target_compile_options(${t} PRIVATE -O1)
      target_precompile_headers(${t} REUSE_FROM qv_windows_test_pch)
    else()
      target_precompile_headers(${t} REUSE_FROM qv_windows_pch)
    endif()
    # A header that GCC cannot use (flags that differ) is read as text instead: say so.
    target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
  endforeach()
endfunction()
