# Turns files into a C++ source of byte arrays, so that the installed program carries them.
# Run as a script at build time:
#   cmake -DOUTPUT=out.cpp -DHEADER=report/html_assets.h -DINPUTS="a.js|b.css" -P embed_files.cmake
# Every file becomes one entry of `html_asset_files` (see src/report/html_assets.h), named by its
# file name without folders. A 0 byte follows each array so that empty files stay valid C++.

if(NOT OUTPUT OR NOT HEADER OR NOT INPUTS)
    message(FATAL_ERROR "embed_files.cmake needs OUTPUT, HEADER and INPUTS")
endif()

string(REPLACE "|" ";" input_list "${INPUTS}")
set(arrays "")
set(entries "")
set(index 0)
foreach(input IN LISTS input_list)
    get_filename_component(name "${input}" NAME)
    file(READ "${input}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    # 32 bytes a line keeps the generated file readable and diffs small.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n    " bytes "${bytes}")
    string(APPEND arrays "// ${name}\nconst unsigned char file_${index}[] = {\n    ${bytes}0x00};\n\n")
    string(APPEND entries "    {\"${name}\", file_${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from the page files by cmake/embed_files.cmake; do not edit.\n")
string(APPEND content "#include \"${HEADER}\"\n\nnamespace keydist {\nnamespace {\n\n${arrays}")
string(APPEND content "}  // namespace\n\nconst embedded_file html_asset_files[] = {\n${entries}};\n")
string(APPEND content "const std::size_t html_asset_file_count = ${index};\n\n}  // namespace keydist\n")

file(WRITE "${OUTPUT}" "${content}")
