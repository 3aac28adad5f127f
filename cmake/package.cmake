# The Linux release: what a Debian package (and any cmake --install) carries beside the
# programs and their data, and the package itself, built with CPack's DEB generator
# (scripts/package): the manual pages, the Debian copyright file and changelog, each
# compressed as Debian does; the dependencies are computed by dpkg-shlibdeps from the
# libraries the programs link.
find_program(TARNFIELD_GZIP gzip REQUIRED)

# The date of the release: SOURCE_DATE_EPOCH when set (scripts/package sets it to the last
# commit's time), so the package's files do not change with the day it is built.
string(TIMESTAMP TARNFIELD_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TARNFIELD_RELEASE_STAMP "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(TARNFIELD_FULL_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/tarnfield)
set(TARNFIELD_MAINTAINER "kelvaro <kelvaro@tarnfield.invalid>")

set(package_dir ${CMAKE_BINARY_DIR}/package)
set(compressed)
# gzip -9n: no name or time stamp in the archive, as Debian asks.
function(tarnfield_compress source output)
  add_custom_command(OUTPUT ${output} COMMAND ${TARNFIELD_GZIP} -9nc ${source} > ${output} DEPENDS ${source}
                     COMMENT "Compressing ${output}")
  set(compressed ${compressed} ${output} PARENT_SCOPE)
endfunction()

foreach(page tarnfield.6 tarnfield-capture.1 tarnfield-bench.1 mkdata.1 mklib.1)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.in ${package_dir}/${page} @ONLY)
  tarnfield_compress(${package_dir}/${page} ${package_dir}/${page}.gz)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${package_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The copyright file in Debian's machine-readable format: the project's MIT licence, and
# the DejaVu licence for the glyphs drawn from the DejaVu fonts (the sound setup's font in
# every program, the text in the data's pictures), taken from the fonts' own package.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
set(dejavu_copyright /usr/share/doc/fonts-dejavu-core/copyright)
file(READ ${dejavu_copyright} dejavu)
if(NOT dejavu MATCHES "\nFiles: \\*\n(Copyright:.*License: bitstream-vera\n.*)\n\nFiles: debian")
  message(FATAL_ERROR "No bitstream-vera licence in ${dejavu_copyright} (fonts-dejavu-core)")
endif()
file(WRITE ${package_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tarnfield
Upstream-Contact: ${TARNFIELD_MAINTAINER}

Files: *
Copyright: ${TARNFIELD_COPYRIGHT_YEARS} kelvaro
License: Expat
 ${licence}

Files: sound/sound_font.cpp
Comment: Glyphs drawn from DejaVu Sans; the data's pictures carry text drawn from
 the DejaVu fonts as well, and from League Spartan (SIL Open Font License 1.1,
 which asks nothing of documents made with the font).
${CMAKE_MATCH_1}
")
install(FILES ${package_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A native package's changelog: one entry for this version.
file(WRITE ${package_dir}/changelog
"tarnfield (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${TARNFIELD_MAINTAINER}  ${TARNFIELD_RELEASE_STAMP}
")
tarnfield_compress(${package_dir}/changelog ${package_dir}/changelog.gz)
install(FILES ${package_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(package_files ALL DEPENDS ${compressed})

# The Debian package: tarnfield_VERSION_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnfield)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR kelvaro)
set(CPACK_PACKAGE_CONTACT "${TARNFIELD_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual demo with a tracker module")
# The summary above is the first line; CPack indents these lines and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ten scenes of software-rendered 3D flights and 2D picture effects, 640x480
in 256 colours, in step with a tracker module whose sync commands drive the
fades, flashes and cuts. Everything is drawn by its own engine; its pictures,
3D scenes and music were generated from code.

The package holds the demo, tarnfield-capture (renders it into video or PNG
frames and sound), tarnfield-bench (frame times), mkdata (generates the
data) and mklib (packs data libraries).")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not libraries, so dpkg-shlibdeps cannot see them: mkdata reads the League Spartan and
# DejaVu fonts, and tarnfield-capture writes videos through ffmpeg.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-league-spartan, fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
