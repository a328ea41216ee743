# Writes a C++ source that holds the PEM bundle IN as the bytes behind
# sw::ca_bundle_pem(). Run as: cmake -DIN=<bundle.pem> -DOUT=<file.cpp> -P embed-ca.cmake
if(NOT EXISTS "${IN}")
  message(FATAL_ERROR "CA bundle not found: ${IN} (install the ca-certificates package)")
endif()
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
if(len EQUAL 0)
  message(FATAL_ERROR "CA bundle is empty: ${IN}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n#include \"lib/ca_bundle.hpp\"\n\nnamespace sw {\nnamespace {\nconst unsigned char BUNDLE[] = {\n${bytes}\n};\n}  // namespace\n\nstd::string_view ca_bundle_pem() { return {reinterpret_cast<const char*>(BUNDLE), sizeof BUNDLE}; }\n\n}  // namespace sw\n")
file(RENAME "${OUT}.tmp" "${OUT}")
