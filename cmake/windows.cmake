# The program built for Windows: the program's own code on Windows' Win32, with no layer
# (platform/ is not built; platform/win32.h includes the system's <windows.h>). Included by the
# root CMakeLists.txt when the target system is Windows (cmake/mingw-w64-x86_64.cmake). Makes
# catmull-rom-spline.exe in the build folder, a GUI program linked statically with the C and C++
# run-times, and `cpack` a zip with the .exe, a README for Windows users and the licence.

# The resource scripts, compiled by the resource compiler CMake was given (CMAKE_RC_COMPILER:
# MinGW-w64's windres, or an rc.exe-compatible one such as llvm-rc, each with its own options)
# into objects the linker takes into the .exe, as on Windows: the dialog and its banner, the
# program's icon and its version information. The scripts' style values are the Win32 subset's
# (platform/win32_styles.h), the same numbers as MinGW-w64's <windows.h>; the icon file and the
# version header are made in the build folder (cmake/icons.cmake).
enable_language(RC)
# An rc.exe-compatible compiler writes a compiled resource file (.res), which MinGW's linkers do
# not take: LLVM's own converter makes it the object windres would have made.
if(CMAKE_RC_COMPILER MATCHES "llvm-rc")
  find_program(CRS_CVTRES NAMES llvm-cvtres REQUIRED)
  list(APPEND CMAKE_RC_COMPILE_OBJECT
    "${CRS_CVTRES} /machine:x64 /out:<OBJECT>.obj <OBJECT>"
    "${CMAKE_COMMAND} -E rename <OBJECT>.obj <OBJECT>")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/icons.cmake)
set(crs_resource_scripts ${CMAKE_SOURCE_DIR}/resources/mode_dialog.rc
  ${CMAKE_SOURCE_DIR}/resources/program.rc)
set_source_files_properties(${crs_resource_scripts} PROPERTIES OBJECT_DEPENDS
  "${crs_windows_icon};${CMAKE_BINARY_DIR}/generated/program_version.h;${CMAKE_SOURCE_DIR}/resources/resource.h;${CMAKE_SOURCE_DIR}/resources/logo.bmp;${CMAKE_SOURCE_DIR}/platform/win32_styles.h")

file(GLOB program_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/log/*.cpp ${CMAKE_SOURCE_DIR}/window/*.cpp
  ${CMAKE_SOURCE_DIR}/text/*.cpp ${CMAKE_SOURCE_DIR}/demo/*.cpp)
list(REMOVE_ITEM program_sources ${CMAKE_SOURCE_DIR}/log/log_file_posix.cpp)

add_executable(catmull-rom-spline WIN32 ${program_sources} ${crs_resource_scripts})
target_include_directories(catmull-rom-spline PRIVATE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/resources ${crs_icon_dir}
  ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(catmull-rom-spline PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:CRS_PROGRAM_NAME="catmull-rom-spline";CRS_PROGRAM_VERSION="${PROJECT_VERSION}">)
target_link_libraries(catmull-rom-spline PRIVATE opengl32 glu32 gdi32 user32)
target_link_options(catmull-rom-spline PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(catmull-rom-spline PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The log's file rules checked on Windows (run under Wine by tests/e2e/wine_comparison.sh).
add_executable(log_file_checks ${CMAKE_SOURCE_DIR}/tests/windows/log_file_checks.cpp
  ${CMAKE_SOURCE_DIR}/log/log_file.cpp ${CMAKE_SOURCE_DIR}/log/log_file_win32.cpp)
target_include_directories(log_file_checks PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(log_file_checks PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(log_file_checks PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The start-up dialog seen from inside (run under Wine by tests/e2e/wine_comparison.sh beside the
# Linux build's own): the program's template, resources and dialog procedure.
add_executable(dialog_probe WIN32 ${CMAKE_SOURCE_DIR}/tests/tools/dialog_probe.cpp
  ${CMAKE_SOURCE_DIR}/window/mode_dialog.cpp ${CMAKE_SOURCE_DIR}/window/window_state.cpp
  ${crs_resource_scripts})
target_include_directories(dialog_probe PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform
  ${CMAKE_SOURCE_DIR}/resources ${crs_icon_dir} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(dialog_probe PRIVATE user32 gdi32)
target_link_options(dialog_probe PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(dialog_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

install(TARGETS catmull-rom-spline RUNTIME DESTINATION .)
# The zip speaks to a Windows user: a README of its own (README.txt, CR LF) and the licence.
set(crs_windows_readme ${CMAKE_BINARY_DIR}/README.txt)
file(READ ${CMAKE_SOURCE_DIR}/packaging/README-windows.txt crs_readme_text)
string(REPLACE "\n" "\r\n" crs_readme_text "${crs_readme_text}")
file(WRITE ${crs_windows_readme} "${crs_readme_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/packaging/README-windows.txt)
install(FILES ${crs_windows_readme} DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME catmull-rom-spline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
