/*
 * Text helpers built around one UTF-8 decoder that judges the bytes at a single position.
 * Validation, lossy conversion and trimming walk the text by the lengths it gives; cutting to a
 * size and lowercasing look at single bytes only. The trimmed or cut views point into the caller's
 * bytes, which must outlive them.
 */
#include "files/text.hpp"

#include <algorithm>
#include <cstdint>

namespace sw {

namespace {

// Length of the valid sequence at i, or 0 with `prefix` set to the bytes of its
// longest valid beginning (at least 1), which one U+FFFD stands for.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& prefix, char32_t* cp = nullptr) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = b(i);
  prefix = 1;
  if (b0 < 0x80) {
    if (cp) *cp = b0;
    return 1;
  }
  std::size_t need;
  // The bounds for the next continuation byte. Some lead bytes narrow them for the second byte
  // only: E0 and F0 raise the lower one to shut out overlong forms, ED lowers the upper one to
  // shut out surrogates, and F4 does so to stay within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC and returns 3.
  // If the text ends after E2 82, the result is 0 with prefix at 2.
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char c = b(i + k);
    if (c < lo || c > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    value = (value << 6) | (c & 0x3F);
    prefix = k + 1;
  }
  if (cp) *cp = value;
  return need + 1;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t prefix;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_at(bytes, i, prefix);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t prefix;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_at(bytes, i, prefix);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // prefix is at least 1, so the loop advances on any input. E2 82 41 becomes one U+FFFD
      // followed by "A".
      i += prefix;
    }
  }
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t prefix;
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t cp = 0;
    const std::size_t n = sequence_at(text, start, prefix, &cp);
    if (n == 0 || !is_white_space(cp)) break;
    start += n;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character, but
    // not before start.
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    char32_t cp = 0;
    const std::size_t n = sequence_at(text, back, prefix, &cp);
    // The sequence must end exactly at end. With a space followed by a stray 0x80, the decoder
    // gives length 1 for the space, which falls short of end, and trimming stops.
    if (n == 0 || back + n != end || !is_white_space(cp)) break;
    end = back;
  }
  return text.substr(start, end - start);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  // text[cut] is the first byte left out; if it is a continuation byte, the cut would split a
  // character. For 61 C3 A9 and a limit of 2 it moves back from 2 to 1 and keeps only "a".
  std::size_t cut = std::min(text.size(), max_bytes);
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace sw
