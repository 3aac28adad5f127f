# The Windows build (a cross build through cmake/mingw-w64.cmake): SDL2, libopenmpt and
# libpng come from TARNFIELD_WINDOWS_PREFIX, where scripts/windows installs them as static
# libraries built from Debian's source packages. They are given the target names the
# Linux build's pkg-config targets have, with everything their pkg-config files list for
# static linking, so the rest of the build is the same on both systems.
if(NOT TARNFIELD_WINDOWS_PREFIX)
  message(FATAL_ERROR "The Windows build needs TARNFIELD_WINDOWS_PREFIX (scripts/windows sets it)")
endif()
if(TARNFIELD_TESTS OR TARNFIELD_BENCH OR TARNFIELD_SANITIZE OR TARNFIELD_FUZZ)
  message(FATAL_ERROR "The Windows build makes the programs only: configure it with -DTARNFIELD_TESTS=OFF "
                      "-DTARNFIELD_BENCH=OFF (tests/windows_test.sh runs them under Wine against the Linux build)")
endif()

include(${CMAKE_SOURCE_DIR}/cmake/static_package.cmake)
tarnfield_static_package(SDL2 sdl2 DROP SDL2main mingw32)
# main is the program's own, not SDL's renamed one (sdl2.pc would say -Dmain=SDL_main).
set_property(TARGET PkgConfig::SDL2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SDL_MAIN_HANDLED)
tarnfield_static_package(OPENMPT libopenmpt)
# For the tools (tools/offline asks for libpng by this name, mkdata by the second), and
# FreeType for mkdata.
tarnfield_static_package(PNG libpng)
tarnfield_static_package(LIBPNG libpng)
tarnfield_static_package(FREETYPE freetype2)

# What the Windows forms of the platform layer call: the per-user folders (shell32,
# ole32, uuid), sleeping on a word (WaitOnAddress) and the process's memory figures (psapi).
set(TARNFIELD_SYSTEM_LIBRARIES shell32 ole32 uuid synchronization psapi)

# GCC checks printf formats of this target by Microsoft's rules (no %zu), while the
# programs print with the C99 functions of the MinGW runtime, which know them; the Linux
# build checks the formats.
add_compile_options(-Wno-format)

# Each program's resources: the icon that the native build draws (tarnfield.ico, copied
# from TARNFIELD_CONTENT_DIR), the manifest (cmake/windows.manifest.in) and the version
# information, all from the project's version. windres compiles them into the program.
enable_language(RC)
string(REPLACE "." "," TARNFIELD_VERSION_COMMAS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(TARNFIELD_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
function(tarnfield_windows_resources PROGRAM PROGRAM_DESCRIPTION)
  set(TARNFIELD_ICON "${TARNFIELD_CONTENT_DIR}/tarnfield.ico")
  set(PROGRAM_MANIFEST "${CMAKE_BINARY_DIR}/resources/${PROGRAM}.manifest")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows.manifest.in ${PROGRAM_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows-resources.rc.in ${CMAKE_BINARY_DIR}/resources/${PROGRAM}.rc @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/resources/${PROGRAM}.rc PROPERTIES
    OBJECT_DEPENDS "${TARNFIELD_ICON};${PROGRAM_MANIFEST}")
  target_sources(${PROGRAM} PRIVATE ${CMAKE_BINARY_DIR}/resources/${PROGRAM}.rc)
endfunction()

# The release's README.txt, with the version, in Windows line ends.
configure_file(${CMAKE_SOURCE_DIR}/cmake/release-readme.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
