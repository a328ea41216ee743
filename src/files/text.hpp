// Text helpers shared by the shell: UTF-8 and ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace sw {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid subsequence becomes U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);
// Trims Unicode white space at both ends of valid UTF-8 text (a byte-order mark is no white space).
std::string_view trim_unicode(std::string_view text);

// The longest start of the text of at most max_bytes that splits no character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// A-Z become a-z; every other byte stays.
std::string ascii_lower(std::string_view text);

}  // namespace sw
