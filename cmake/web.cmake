# The browser build (emscripten's toolchain, through emcmake): SDL2, libopenmpt and libpng
# come from TARNFIELD_WEB_PREFIX, where scripts/web installs them as static WebAssembly
# libraries built from Debian's source packages, under the target names the Linux
# build's pkg-config targets have. The demo becomes tarnfield.js and tarnfield.wasm with
# its data packed beside them (tarnfield.data) for the page in web/; the offline tools
# become programs for Node that read and write the real file system.
if(NOT TARNFIELD_WEB_PREFIX)
  message(FATAL_ERROR "The web build needs TARNFIELD_WEB_PREFIX (scripts/web sets it)")
endif()
if(TARNFIELD_TESTS OR TARNFIELD_BENCH OR TARNFIELD_SANITIZE OR TARNFIELD_FUZZ OR TARNFIELD_TSAN)
  message(FATAL_ERROR "The web build makes the programs only: configure it with -DTARNFIELD_TESTS=OFF "
                      "-DTARNFIELD_BENCH=OFF (tests/web/ runs them against the Linux build)")
endif()
option(TARNFIELD_WEB_SIMD "Compile the engine's SSE2 paths to WebAssembly SIMD" ON)

# emcc's JavaScript passes need Debian's node modules (acorn and the rest) whatever node
# comes first on the path: every link gets them, also a rebuild outside scripts/web.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

# pkg-config reads only the libraries built for WebAssembly.
set(ENV{PKG_CONFIG_LIBDIR} "${TARNFIELD_WEB_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
list(APPEND CMAKE_FIND_ROOT_PATH ${TARNFIELD_WEB_PREFIX})
include(${CMAKE_SOURCE_DIR}/cmake/static_package.cmake)
tarnfield_static_package(SDL2 sdl2 DROP SDL2main)
tarnfield_static_package(OPENMPT libopenmpt)
tarnfield_static_package(PNG libpng)
set(TARNFIELD_SYSTEM_LIBRARIES "")

# Exceptions work (emscripten's default aborts at a throw): the sound kit catches
# libopenmpt's. The engine's SSE2 paths become WebAssembly SIMD; the pictures stay the
# same to the byte.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=128MB -sEXIT_RUNTIME=1)
if(TARNFIELD_WEB_SIMD)
  add_compile_options(-msimd128 -msse2)
endif()
set(CMAKE_EXECUTABLE_SUFFIX .js)

# The demo for the page. Asyncify lets its loops (the dialog's, each scene's) wait for the
# browser's events and animation frames as written. No threads: they need
# SharedArrayBuffer, which a plain static server's pages do not get. The data library and
# the module are packed at / (the current folder, where the data search looks first).
# SDL's audio calls back through dynCall and resumes the AudioContext after a gesture;
# those two library functions are named in a file, as CMake would mangle their "$".
function(tarnfield_web_page target)
  set(data ${CMAKE_BINARY_DIR}/moravel ${CMAKE_BINARY_DIR}/tarnfield.xm)
  set(functions ${CMAKE_SOURCE_DIR}/web/library-functions.json)
  target_link_options(${target} PRIVATE -sASYNCIFY=1 -sENVIRONMENT=web -sINVOKE_RUN=1 -lidbfs.js
    "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${functions}"
    "SHELL:--preload-file ${CMAKE_BINARY_DIR}/moravel@/moravel"
    "SHELL:--preload-file ${CMAKE_BINARY_DIR}/tarnfield.xm@/tarnfield.xm")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${data} ${functions})
  add_dependencies(${target} content)
endfunction()

# An offline tool for Node, with the real file system under it (NODERAWFS): paths on its
# command line mean what they mean to the shell that started it.
function(tarnfield_node_tool target)
  target_link_options(${target} PRIVATE -sENVIRONMENT=node -sNODERAWFS=1)
endfunction()
