# Compiles the resource scripts of resources/ with the resource compiler (windres) into compiled
# resource files (.res) and embeds those in the program's executable as byte arrays, as the
# Windows build links the .res into the .exe; the layer finds the resources in them by module,
# type and id.
#
# Included by the root CMakeLists.txt, it defines crs_compile_resource_script() and sets
# CRS_EMBEDDED_RESOURCES to a source file generated in the build directory at build time, which
# the root CMakeLists.txt links into the executables, never into the layer's library. A script is
# compiled again whenever it, a header or a bitmap of resources/ (or the layer's style values,
# platform/win32_styles.h) changes; a script that does not compile stops the build with the
# compiler's own FILE:LINE message. Run as a script (cmake -DOUTPUT=... -DFILES=a|b -P
# embed.cmake) it writes that source: one array per compiled file and the module's table of
# names, sizes and contents, layer::kModuleResources, read by platform/dialogs/resources.cpp.

if(CMAKE_SCRIPT_MODE_FILE)
  set(source "// Generated from resources/ by resources/embed.cmake; do not edit.\n")
  string(APPEND source "#include \"dialogs/resource_format.h\"\n\nnamespace layer {\nnamespace {\n")
  set(table "")
  set(index 0)
  string(REPLACE "|" ";" FILES "${FILES}")
  foreach(file IN LISTS FILES)
    get_filename_component(name "${file}" NAME)
    file(READ "${file}" hex HEX)
    file(SIZE "${file}" size)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # 16 bytes a line keeps the generated file readable.
    string(REPEAT "0x..," 16 line)
    string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
    string(APPEND source "alignas(4) const unsigned char file${index}[] = {\n    ${bytes}};\n")
    string(APPEND table "    {\"${name}\", file${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND source "const EmbeddedFile files[] = {\n${table}};\n\n}  // namespace\n\n")
  string(APPEND source "extern const ModuleResources kModuleResources = {files, ${index}};\n\n")
  string(APPEND source "}  // namespace layer\n")
  file(WRITE "${OUTPUT}" "${source}")
  return()
endif()

# The resource compiler of the MinGW-w64 binutils (Debian binutils-mingw-w64-x86-64). It runs the
# script through the C compiler's preprocessor; the scripts include headers of resources/ and the
# layer's style values, platform/win32_styles.h (plain #define lines, as on Windows).
find_program(CRS_WINDRES NAMES x86_64-w64-mingw32-windres windres)
if(NOT CRS_WINDRES)
  message(FATAL_ERROR "The resource compiler windres was not found: install the Debian package "
                      "binutils-mingw-w64-x86-64")
endif()
# The program's icon file and version header, made in the build folder, which program.rc takes.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/icons.cmake)
set(crs_resource_dir ${CMAKE_CURRENT_LIST_DIR})
set(crs_styles_dir ${CMAKE_CURRENT_LIST_DIR}/../platform)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
file(GLOB crs_resource_inputs CONFIGURE_DEPENDS ${crs_resource_dir}/*.h ${crs_resource_dir}/*.bmp
  ${crs_styles_dir}/win32_styles.h)

# crs_compile_resource_script(SCRIPT OUTPUT [DEPENDS...]): compiles SCRIPT into the compiled
# resource file OUTPUT, with resources/ on the include path for headers and bitmaps, platform/ for
# the style values, and the build's icon file and version header; again when a DEPENDS changes.
function(crs_compile_resource_script script output)
  get_filename_component(script_dir ${script} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CRS_WINDRES} --preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E
            --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED --include-dir=${script_dir}
            --include-dir=${crs_resource_dir} --include-dir=${crs_styles_dir}
            --include-dir=${crs_icon_dir} --include-dir=${CMAKE_BINARY_DIR}/generated
            --input-format=rc --output-format=res -i ${script} -o ${output}
    WORKING_DIRECTORY ${script_dir}
    DEPENDS ${script} ${crs_resource_inputs} ${ARGN}
    COMMENT "Compiling the resource script ${script}"
    VERBATIM)
endfunction()

file(GLOB crs_resource_scripts CONFIGURE_DEPENDS ${crs_resource_dir}/*.rc)
list(SORT crs_resource_scripts)
set(crs_compiled_resources "")
foreach(script IN LISTS crs_resource_scripts)
  get_filename_component(name ${script} NAME_WE)
  set(compiled ${CMAKE_BINARY_DIR}/generated/${name}.res)
  crs_compile_resource_script(${script} ${compiled} ${crs_windows_icon}
    ${CMAKE_BINARY_DIR}/generated/program_version.h)
  list(APPEND crs_compiled_resources ${compiled})
endforeach()
string(REPLACE ";" "|" crs_compiled_list "${crs_compiled_resources}")
set(crs_embedded_source ${CMAKE_BINARY_DIR}/generated/embedded_resources.cpp)
add_custom_command(
  OUTPUT ${crs_embedded_source}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${crs_embedded_source} "-DFILES=${crs_compiled_list}"
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${crs_compiled_resources} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the compiled resources"
  VERBATIM)
set(CRS_EMBEDDED_RESOURCES ${crs_embedded_source})
