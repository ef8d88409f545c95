# Compiles files into a program as C++ data.
#
#   vk_embed_files(<target> <function> <files...>)
# adds a generated source to <target> that defines
#   std::span<const vk::EmbeddedFile> vk::<function>();
# listing the files by their names without directory. The source is regenerated
# whenever one of the files changes.
#
# Run with -P, the same file writes the generated source (EMBED_OUTPUT, EMBED_FUNCTION,
# EMBED_FILES as a ;-list).

if(CMAKE_SCRIPT_MODE_FILE)
  set(out "// Generated from the files it lists; do not edit.\n")
  string(APPEND out "#include \"resources/help/embedded_file.h\"\n\nnamespace vk {\nnamespace {\n\n")
  set(table "")
  set(index 0)
  foreach(file IN LISTS EMBED_FILES)
    get_filename_component(name "${file}" NAME)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    # One byte more than the file, so that a text file ends with a zero.
    string(APPEND out "const unsigned char kData${index}[] = {\n${bytes}0x00};\n\n")
    string(APPEND table "    {\"${name}\", kData${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND out "const EmbeddedFile kFiles[] = {\n${table}};\n\n}  // namespace\n\n")
  string(APPEND out "std::span<const EmbeddedFile> ${EMBED_FUNCTION}() { return kFiles; }\n\n}  // namespace vk\n")
  file(WRITE "${EMBED_OUTPUT}.tmp" "${out}")
  file(COPY_FILE "${EMBED_OUTPUT}.tmp" "${EMBED_OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${EMBED_OUTPUT}.tmp")
  return()
endif()

set(VK_EMBED_FILES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}" CACHE INTERNAL "")

function(vk_embed_files target function)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${function}_data.cc")
  set(files ${ARGN})
  string(REPLACE ";" "$<SEMICOLON>" file_list "${files}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DEMBED_OUTPUT=${output} -DEMBED_FUNCTION=${function}
            "-DEMBED_FILES=${file_list}" -P "${VK_EMBED_FILES_SCRIPT}"
    DEPENDS ${files} "${VK_EMBED_FILES_SCRIPT}"
    COMMENT "Embedding ${function}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
