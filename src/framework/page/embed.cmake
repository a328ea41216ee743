# Writes OUT, a C++ source that holds the page scripts as the texts behind the
# functions of framework/page_scripts.hpp, from the files beside this one.
# Run as: cmake -DOUT=<file.cpp> -P embed.cmake
set(dir "${CMAKE_CURRENT_LIST_DIR}")
set(body "// Generated from src/framework/page/*.js; do not edit.\n#include \"framework/page_scripts.hpp\"\n\nnamespace sw::fw {\n")
foreach(pair "page_interface_script=interface.js" "storage_page_script=storage.js" "updater_page_script=updater.js")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${dir}/${file}" text)
  string(FIND "${text}" ")js\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the text )js\" that ends the embedded string")
  endif()
  string(APPEND body "\nstd::string_view ${name}() {\n  return R\"js(${text})js\";\n}\n")
endforeach()
string(APPEND body "\n}  // namespace sw::fw\n")
file(WRITE "${OUT}.tmp" "${body}")
file(RENAME "${OUT}.tmp" "${OUT}")
