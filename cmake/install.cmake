# Installing the program as a Linux desktop program. `cmake --install` puts under
# CMAKE_INSTALL_PREFIX exactly these:
#
#   bin/catmull-rom-spline                                the program
#   libexec/catmull-rom-spline/launch                     the menu entry's command (see launch.in)
#   share/applications/catmull-rom-spline.desktop        the menu entry
#   share/icons/hicolor/SIZExSIZE/apps/catmull-rom-spline.png   the icon, 16 to 256 pixels
#   share/icons/hicolor/scalable/apps/catmull-rom-spline.svg    the icon as drawn
#   share/man/man6/catmull-rom-spline.6.gz                 the manual page
#   share/metainfo/catmull-rom-spline.metainfo.xml         the program for software centres
#   share/doc/catmull-rom-spline/README.md
#   share/doc/catmull-rom-spline/copyright                 the licence, as Debian reads it
#   share/doc/catmull-rom-spline/changelog.gz              CHANGELOG.md, as Debian reads it
#
# (the GNUInstallDirs folders, which a packager may change). `cpack -G DEB` packages the same
# files under /usr. Included by the root CMakeLists.txt after the program's target.

# The documentation folder is named after the package, not after the CMake project.
set(CMAKE_INSTALL_DOCDIR "share/doc/catmull-rom-spline" CACHE PATH
  "Documentation (share/doc/catmull-rom-spline)")
include(GNUInstallDirs)

set(crs_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(crs_made ${CMAKE_BINARY_DIR}/packaging)  # what the build makes from the files there
set(CRS_PACKAGE_MAINTAINER "Catmull-Rom Spline maintainers <maintainers@example.org>" CACHE STRING
  "The Maintainer field of the Debian package and of its changelog")

include(${CMAKE_CURRENT_LIST_DIR}/icons.cmake)

# ---- the changelog, the AppStream metadata and the copyright file, made at configure time ----
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
crs_read_changelog(${CMAKE_SOURCE_DIR}/CHANGELOG.md "${CRS_PACKAGE_MAINTAINER}")

# crs_write_if_changed(FILE TEXT): writes TEXT to FILE, leaving an unchanged file untouched so
# that what is made from it is not made again.
function(crs_write_if_changed file text)
  file(WRITE ${file}.tmp "${text}")
  configure_file(${file}.tmp ${file} COPYONLY)
  file(REMOVE ${file}.tmp)
endfunction()

crs_write_if_changed(${crs_made}/doc/changelog "${CRS_CHANGELOG_DEBIAN}")
configure_file(${crs_packaging}/catmull-rom-spline.metainfo.xml.in
  ${crs_made}/catmull-rom-spline.metainfo.xml @ONLY)

# Debian's machine-readable copyright format: the LICENSE's holder and text (its first line says
# "Copyright (c) YEAR HOLDER"; its paragraphs become the licence's lines, a blank line " .").
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "^Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE does not begin with a line 'Copyright (c) YEAR HOLDER'")
endif()
set(crs_copyright_holder "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" crs_licence_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " crs_licence_text " ${crs_licence_text}")
crs_write_if_changed(${crs_made}/doc/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: catmull-rom-spline

Files: *
Copyright: ${crs_copyright_holder}
License: Zlib

License: Zlib
${crs_licence_text}
")

# Debian's changelog gzipped as its policy asks: the most compression, no name or time stamp.
add_custom_command(
  OUTPUT ${crs_made}/doc/changelog.gz
  COMMAND gzip -9nkf ${crs_made}/doc/changelog
  DEPENDS ${crs_made}/doc/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${crs_made}/doc/changelog.gz)

# The same icon on the program's windows (_NET_WM_ICON), from the PNGs above, included by the
# layer (platform/windowing/x11_window.cpp).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(crs_window_icon_sizes 16 32 48 64 128)
set(crs_window_icon_pngs "")
foreach(size IN LISTS crs_window_icon_sizes)
  list(APPEND crs_window_icon_pngs ${crs_icon_dir}/${size}x${size}/catmull-rom-spline.png)
endforeach()
set(crs_window_icon ${CMAKE_BINARY_DIR}/generated/window_icon.inc)
add_custom_command(
  OUTPUT ${crs_window_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${crs_packaging}/window_icon.py ${crs_window_icon}
          ${crs_window_icon_pngs}
  DEPENDS ${crs_packaging}/window_icon.py ${crs_window_icon_pngs} icons
  COMMENT "Making the windows' icon from the icons"
  VERBATIM)
target_sources(platform PRIVATE ${crs_window_icon})
target_include_directories(platform PRIVATE ${CMAKE_BINARY_DIR}/generated)
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/windowing/x11_window.cpp PROPERTIES
  OBJECT_DEPENDS ${crs_window_icon})

# ---- the install rules ----
install(TARGETS catmull-rom-spline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (`cmake --install --strip`, and cpack, which strips) also drops the
# compilers' notes in .comment, as Debian's own packaging tools do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(program [[${CMAKE_INSTALL_BINDIR}/catmull-rom-spline]])
    if(NOT IS_ABSOLUTE \"\${program}\")
      set(program \"\${CMAKE_INSTALL_PREFIX}/\${program}\")
    endif()
    execute_process(COMMAND [[${CMAKE_OBJCOPY}]] --remove-section=.comment
      \"\$ENV{DESTDIR}\${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# The menu entry and its command name installed paths, which are known only when installing:
# `cmake --install --prefix` chooses another prefix then. installed_paths.cmake writes both into
# the build folder at install time (a staging DESTDIR, as CPack's, is not part of the paths).
set(crs_installed ${CMAKE_BINARY_DIR}/installed)
install(CODE "
  set(CRS_PACKAGING [[${crs_packaging}]])
  set(CRS_INSTALLED [[${crs_installed}]])
  set(CRS_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
  set(CRS_LIBEXECDIR [[${CMAKE_INSTALL_LIBEXECDIR}/catmull-rom-spline]])
  set(CRS_DOCDIR [[${CMAKE_INSTALL_DOCDIR}]])
  set(CRS_VERSION [[${PROJECT_VERSION}]])
  set(CRS_MANUAL_DATE [[${CRS_CHANGELOG_DATE}]])
  include([[${crs_packaging}/installed_paths.cmake]])")
install(PROGRAMS ${crs_installed}/launch
  DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/catmull-rom-spline)
install(FILES ${crs_installed}/catmull-rom-spline.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS crs_icon_sizes)
  install(FILES ${crs_icon_dir}/${size}x${size}/catmull-rom-spline.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${crs_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${crs_installed}/catmull-rom-spline.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${crs_made}/catmull-rom-spline.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${crs_made}/doc/copyright ${crs_made}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME catmull-rom-spline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Interactive Catmull-Rom spline in an OpenGL window")
# The long description, in lines that fit the 80 columns of a package listing.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A small OpenGL program: a start-up dialog asks for the resolution, the colour"
  "depth and fullscreen; the window then shows ten control points, the red"
  "Catmull-Rom spline through them and their coordinates. The arrow keys move the"
  "selected point, the digits select one, Escape quits."
  ""
  "An HTML log, log.html, records start-up and shutdown in the working directory;"
  "started from the menu, that is ~/.local/state/catmull-rom-spline.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # catmull-rom-spline_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CRS_PACKAGE_MAINTAINER}")
# The shared libraries' packages (SDL2, FreeType, fontconfig, GL, GLU, X11, Xrandr, the C++
# run-time) come from dpkg-shlibdeps; these are what the program finds at run time without linking
# to them: the fonts its face names are matched to, Mesa's drivers, and libdecor's plugin that
# draws the window's title bar on a Wayland desktop that leaves it to the program (libdecor only
# recommends it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation, fonts-dejavu-core, libgl1-mesa-dri, libdecor-0-plugin-1-cairo")
set(CPACK_STRIP_FILES ON)
# Checked when cpack runs: what makes the package's dependencies, and what the build is.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_checks.cmake)
set(CPACK_CRS_SANITIZE ${CRS_SANITIZE})
set(CPACK_CRS_BUILD_TYPE ${CMAKE_BUILD_TYPE})
include(CPack)
