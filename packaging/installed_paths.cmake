# Run by `cmake --install` (see cmake/install.cmake): writes the menu entry and its command with
# the installed paths into CRS_INSTALLED, from which the install rules copy them. Needs
# CRS_PACKAGING, CRS_INSTALLED, CRS_BINDIR and CRS_LIBEXECDIR; CMAKE_INSTALL_PREFIX is the prefix
# of this install.

function(crs_installed_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

crs_installed_path(program "${CRS_BINDIR}/catmull-rom-spline")
crs_installed_path(launcher "${CRS_LIBEXECDIR}/launch")

# The command in the shell's single quotes, where only a quote needs care.
string(REPLACE "'" "'\\''" quoted "${program}")
set(CRS_LAUNCH_PROGRAM "'${quoted}'")
configure_file("${CRS_PACKAGING}/launch.in" "${CRS_INSTALLED}/launch" @ONLY)

# Exec= takes the command in double quotes, with \ " ` $ escaped by a backslash, which the
# entry's string rules write as two; a % is written twice.
set(quoted "${launcher}")
string(REPLACE "\\" "\\\\\\\\" quoted "${quoted}")
foreach(reserved "\"" "`" "$")
  string(REPLACE "${reserved}" "\\\\${reserved}" quoted "${quoted}")
endforeach()
string(REPLACE "%" "%%" quoted "${quoted}")
set(CRS_ENTRY_EXEC "\"${quoted}\"")
configure_file("${CRS_PACKAGING}/catmull-rom-spline.desktop.in"
  "${CRS_INSTALLED}/catmull-rom-spline.desktop" @ONLY)
