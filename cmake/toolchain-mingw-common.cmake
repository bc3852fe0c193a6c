# Shared by the two MinGW-w64 toolchain files: posix threads, everything static. MINGW_TRIPLE is
# set by the including file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)
set(CMAKE_C_COMPILER   ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLE}-windres)

if(NOT DEFINED MINGW_DEPS_PREFIX)
  if(DEFINED ENV{MINGW_DEPS_PREFIX})
    set(MINGW_DEPS_PREFIX "$ENV{MINGW_DEPS_PREFIX}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(MINGW_DEPS_PREFIX "$ENV{XDG_CACHE_HOME}/qvlauncher-deps/${MINGW_TRIPLE}/prefix")
  else()
    set(MINGW_DEPS_PREFIX "$ENV{HOME}/.cache/qvlauncher-deps/${MINGW_TRIPLE}/prefix")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${MINGW_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The sysroot also holds import libraries of zlib; the static archives are the ones we ship.
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)

