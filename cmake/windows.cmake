# The program built for Windows: the program's own code on Windows' Win32, with no layer
# (platform/ is not built; platform/win32.h includes the system's <windows.h>). Included by the
# root CMakeLists.txt when the target system is Windows (cmake/mingw-w64-x86_64.cmake). Makes
# catmull-rom-spline.exe in the build folder, a GUI program linked statically with the C and C++
# run-times, and `cpack` a zip with the .exe and the README.

# The resource script compiled into an object the linker takes into the .exe, as on Windows. The
# script's style values are the Win32 subset's (platform/win32_styles.h), the same numbers as
# MinGW-w64's <windows.h>.
set(crs_resource_object ${CMAKE_BINARY_DIR}/mode_dialog_res.o)
add_custom_command(
  OUTPUT ${crs_resource_object}
  COMMAND ${CMAKE_RC_COMPILER} --include-dir=${CMAKE_SOURCE_DIR}/resources
          --include-dir=${CMAKE_SOURCE_DIR}/platform --input-format=rc --output-format=coff
          -i ${CMAKE_SOURCE_DIR}/resources/mode_dialog.rc -o ${crs_resource_object}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/resources
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/mode_dialog.rc ${CMAKE_SOURCE_DIR}/resources/resource.h
          ${CMAKE_SOURCE_DIR}/platform/win32_styles.h ${CMAKE_SOURCE_DIR}/resources/logo.bmp
  COMMENT "Compiling the resource script mode_dialog.rc"
  VERBATIM)

file(GLOB program_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/log/*.cpp ${CMAKE_SOURCE_DIR}/window/*.cpp
  ${CMAKE_SOURCE_DIR}/text/*.cpp ${CMAKE_SOURCE_DIR}/demo/*.cpp)
list(REMOVE_ITEM program_sources ${CMAKE_SOURCE_DIR}/log/log_file_posix.cpp)

add_executable(catmull-rom-spline WIN32 ${program_sources} ${crs_resource_object})
target_include_directories(catmull-rom-spline PRIVATE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/platform)
target_link_libraries(catmull-rom-spline PRIVATE opengl32 glu32 gdi32 user32)
target_link_options(catmull-rom-spline PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(catmull-rom-spline PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The log's file rules checked on Windows (run under Wine by tests/e2e/wine_comparison.sh).
add_executable(log_file_checks ${CMAKE_SOURCE_DIR}/tests/windows/log_file_checks.cpp
  ${CMAKE_SOURCE_DIR}/log/log_file.cpp ${CMAKE_SOURCE_DIR}/log/log_file_win32.cpp)
target_include_directories(log_file_checks PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(log_file_checks PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(log_file_checks PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

install(TARGETS catmull-rom-spline RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME catmull-rom-spline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
