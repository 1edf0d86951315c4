# The program's icon: packaging/catmull-rom-spline.svg, and PNGs of it rendered at build time by
# rsvg-convert (Debian package librsvg2-bin) into
#
#   ${CMAKE_BINARY_DIR}/icons/SIZExSIZE/catmull-rom-spline.png     for every size of crs_icon_sizes
#
# (target `icons`; the menu entry's icons are installed from there and the window's icon is read
# from there), and from those the Windows icon file, ${CMAKE_BINARY_DIR}/icons/catmull-rom-spline.ico,
# at the sizes Explorer shows (resources/program.rc takes it into the program's module).
include_guard(GLOBAL)

find_program(CRS_RSVG_CONVERT rsvg-convert)
if(NOT CRS_RSVG_CONVERT)
  message(FATAL_ERROR "The icon is rendered by rsvg-convert (Debian package librsvg2-bin)")
endif()

set(crs_icon_svg ${CMAKE_SOURCE_DIR}/packaging/catmull-rom-spline.svg)
set(crs_icon_sizes 16 32 48 64 128 256)
set(crs_icon_dir ${CMAKE_BINARY_DIR}/icons)
set(crs_icons "")
foreach(size IN LISTS crs_icon_sizes)
  set(png ${crs_icon_dir}/${size}x${size}/catmull-rom-spline.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${crs_icon_dir}/${size}x${size}
    COMMAND ${CRS_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${crs_icon_svg}
    DEPENDS ${crs_icon_svg}
    COMMENT "Rendering the ${size}-pixel icon"
    VERBATIM)
  list(APPEND crs_icons ${png})
endforeach()
add_custom_target(icons ALL DEPENDS ${crs_icons})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(crs_windows_icon ${crs_icon_dir}/catmull-rom-spline.ico)
set(crs_windows_icon_pngs "")
foreach(size 16 32 48 256)
  list(APPEND crs_windows_icon_pngs ${crs_icon_dir}/${size}x${size}/catmull-rom-spline.png)
endforeach()
add_custom_command(
  OUTPUT ${crs_windows_icon}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/packaging/windows_icon.py ${crs_windows_icon}
          ${crs_windows_icon_pngs}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/windows_icon.py ${CMAKE_SOURCE_DIR}/packaging/window_icon.py
          ${crs_windows_icon_pngs}
  COMMENT "Making the Windows icon file from the icons"
  VERBATIM)
add_custom_target(windows_icon ALL DEPENDS ${crs_windows_icon})

# The project's version for the resource scripts.
configure_file(${CMAKE_SOURCE_DIR}/resources/program_version.h.in
  ${CMAKE_BINARY_DIR}/generated/program_version.h @ONLY)
