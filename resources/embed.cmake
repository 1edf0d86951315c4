# Embeds the files of resources/ in the executable as byte arrays; the layer finds them by id.
#
# Included by the root CMakeLists.txt, it sets CRS_EMBEDDED_RESOURCES to a source file generated in
# the build directory at build time, regenerated whenever one of the files changes. Run as a script
# (cmake -DOUTPUT=... -DFILES=a|b -P embed.cmake) it writes that source: one array per file and a
# table of names, sizes and contents, read by platform/resources.cpp.

if(CMAKE_SCRIPT_MODE_FILE)
  set(source "// Generated from resources/ by resources/embed.cmake; do not edit.\n")
  string(APPEND source "#include \"layer.h\"\n\nnamespace layer {\nnamespace {\n")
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
    # A trailing zero makes every text resource a C string; it is not counted in the size.
    string(APPEND source "const unsigned char file${index}[] = {\n    ${bytes}0x00};\n")
    string(APPEND table "    {\"${name}\", file${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND source "}  // namespace\n\n")
  string(APPEND source "const EmbeddedFile kEmbeddedFiles[] = {\n${table}};\n")
  string(APPEND source "const size_t kEmbeddedFileCount = ${index};\n\n}  // namespace layer\n")
  file(WRITE "${OUTPUT}" "${source}")
  return()
endif()

file(GLOB crs_resource_files CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*.rc ${CMAKE_CURRENT_LIST_DIR}/*.h ${CMAKE_CURRENT_LIST_DIR}/*.bmp)
list(SORT crs_resource_files)
string(REPLACE ";" "|" crs_resource_list "${crs_resource_files}")
set(crs_embedded_source ${CMAKE_BINARY_DIR}/generated/embedded_resources.cpp)
add_custom_command(
  OUTPUT ${crs_embedded_source}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${crs_embedded_source} "-DFILES=${crs_resource_list}"
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${crs_resource_files} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding resources"
  VERBATIM)
set(CRS_EMBEDDED_RESOURCES ${crs_embedded_source})
