// UTF-8 helpers shared by the shell.
#pragma once

#include <string>
#include <string_view>

namespace sw {

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid subsequence becomes U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);
// Trims Unicode white space at both ends of valid UTF-8 text (a byte-order mark is no white space).
std::string_view trim_unicode(std::string_view text);

}  // namespace sw
