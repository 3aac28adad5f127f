# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain, POSIX thread model
# (so std::thread and std::mutex work). Libraries, headers and pkg-config files are
# looked up only in the toolchain's own tree and in TARNFIELD_WINDOWS_PREFIX, where
# scripts/windows installs the cross-built SDL2, libopenmpt, zlib and libpng; programs
# (pkg-config, the shell) come from the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNFIELD_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNFIELD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNFIELD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNFIELD_MINGW_TRIPLE}-windres)

# The prefix of the cross-built libraries; passed on to try_compile projects too.
set(TARNFIELD_WINDOWS_PREFIX "" CACHE PATH "Folder holding the cross-built libraries (lib/, include/, lib/pkgconfig/)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNFIELD_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNFIELD_MINGW_TRIPLE} ${TARNFIELD_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the cross-built libraries' files, never the build machine's.
if(TARNFIELD_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${TARNFIELD_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# One executable per program with the C and C++ runtimes inside: the release needs no DLL
# beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
