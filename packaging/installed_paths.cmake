# Run by `cmake --install` (see cmake/install.cmake): writes the menu entry, its command and the
# manual page with the installed paths into CRS_INSTALLED, from which the install rules copy them.
# Needs CRS_PACKAGING, CRS_INSTALLED, CRS_BINDIR, CRS_LIBEXECDIR, CRS_DOCDIR, CRS_VERSION and
# CRS_MANUAL_DATE; CMAKE_INSTALL_PREFIX is the prefix of this install.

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

# The manual page names the installed files, and is gzipped as Debian's policy asks: the most
# compression, no name or time stamp.
crs_installed_path(CRS_MANUAL_LIBEXECDIR "${CRS_LIBEXECDIR}")
crs_installed_path(CRS_MANUAL_DOCDIR "${CRS_DOCDIR}")
set(PROJECT_VERSION "${CRS_VERSION}")
# A path in the page's text: its backslashes and hyphens as roff writes them.
foreach(variable CRS_MANUAL_LIBEXECDIR CRS_MANUAL_DOCDIR)
  string(REPLACE "\\" "\\e" ${variable} "${${variable}}")
  string(REPLACE "-" "\\-" ${variable} "${${variable}}")
endforeach()
configure_file("${CRS_PACKAGING}/catmull-rom-spline.6.in" "${CRS_INSTALLED}/catmull-rom-spline.6"
  @ONLY)
execute_process(COMMAND gzip -9nkf "${CRS_INSTALLED}/catmull-rom-spline.6" COMMAND_ERROR_IS_FATAL ANY)
