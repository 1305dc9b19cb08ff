# `cpack -G DEB`: a Debian package of what `cmake --install` puts in place, with
# what Debian asks of a package besides: its changelog, a machine-readable
# copyright that points to the GPL in /usr/share/common-licenses (in place of the
# whole licence that a plain install carries), and the maintainer, whose name and
# address are set here once.
set(KOLBRAND_MAINTAINER "Seed 1a5ed570 maintainers <maintainers@users.noreply.c-seed-1a5ed570.example>"
    CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")
if(NOT KOLBRAND_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "KOLBRAND_MAINTAINER must read \"Name <address>\", not \"${KOLBRAND_MAINTAINER}\"")
endif()

# The changelog's latest entry is this version's.
set(debian_dir ${CMAKE_CURRENT_LIST_DIR}/debian)
file(STRINGS ${debian_dir}/changelog.in latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^kolbrand \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "apps/install/debian/changelog.in has no entry for ${PROJECT_VERSION} at its top: ${latest}")
endif()
set(debian_out ${CMAKE_BINARY_DIR}/debian)
configure_file(${debian_dir}/changelog.in ${debian_out}/changelog @ONLY)
configure_file(${debian_dir}/copyright.in ${debian_out}/copyright @ONLY)
configure_file(${debian_dir}/lintian-overrides ${debian_out}/lintian-overrides COPYONLY)

set(CPACK_PACKAGE_NAME kolbrand)
set(CPACK_PACKAGE_VENDOR "The kolbrand developers")
set(CPACK_PACKAGE_CONTACT "${KOLBRAND_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOLBRAND_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1990s DOS intro on a virtual PC, with FLI and Sound Blaster tools")
set(CPACK_PACKAGE_DESCRIPTION [[
The Vennstrom's intro Kolbrand Tessari, an early-1990s MS-DOS audiovisual
intro (credits in text mode, a VOC voice on a Sound Blaster, CMF music on its
OPL2, an FLI animation in VGA mode 13h), ported to today's machines on a small
virtual PC, in a window or recorded to files.

With fli, which inspects, decodes, plays, writes and converts FLI and FLC
animations, and sbplay, which plays or renders CMF music, VOC voices and VGM
files on the virtual Sound Blaster. The demo files are included: kolbrand
--demo runs the intro on them.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Recordings make their video.mp4 with the ffmpeg program when it is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_STRIP_FILES ON)
# Debian's own files, put in the package's tree once it is installed there.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/debian_files.cmake)
set(CPACK_KOLBRAND_DEBIAN_FILES ${debian_out})
include(CPack)
