/*
 * Parses version text and ranks two versions. SemVer::parse cuts the text from the back, first the
 * build part, then the pre-release, until only the three numbers are left. compare relies on what
 * parse lets into pre: identifiers that are never empty, with no leading zeros in numeric ones.
 */
#include "semver.hpp"

#include <charconv>

namespace sw::fw {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Takes "0" but not "01"; a number too large for 64 bits gives nothing, as from_chars reports it
// out of range.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool valid_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return !(all_digits(s) && s.size() > 1 && s[0] == '0');
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // The plus is sought before the dash because a build part may hold dashes: 1.0.0+a-b has no
  // pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view build = text.substr(plus + 1);;) {
      const auto dot = build.find('.');
      // Unlike pre-release identifiers, build ones may be digits with leading zeros, such as 001.
      // An empty one fails both tests.
      if (!valid_identifier(build.substr(0, dot)) && !all_digits(build.substr(0, dot))) return std::nullopt;
      if (dot == std::string_view::npos) break;
      build.remove_prefix(dot + 1);
    }
    text = text.substr(0, plus);
  }
  SemVer v;
  // Only the first dash separates: 1.0.0-a-b has the single identifier a-b.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view pre = text.substr(dash + 1);;) {
      const auto dot = pre.find('.');
      const auto id = pre.substr(0, dot);
      if (!valid_identifier(id)) return std::nullopt;
      v.pre.emplace_back(id);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return v;
}

int SemVer::compare(const SemVer& o) const {
  auto cmp = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
  if (int c = cmp(major, o.major)) return c;
  if (int c = cmp(minor, o.minor)) return c;
  if (int c = cmp(patch, o.patch)) return c;
  // A version without a pre-release ranks above one with it: 1.0.0 against 1.0.0-rc.1 gives 1. Two
  // without are equal.
  if (pre.empty() || o.pre.empty()) return cmp(o.pre.size(), pre.size()) == 0 ? 0 : (pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
    // For rc.2 against rc.10, rc ties and then the lengths 1 and 2 give -1, where comparing as
    // text would put 10 first.
    const bool na = all_digits(pre[i]), nb = all_digits(o.pre[i]);
    if (na && nb) {
      // no leading zeros, so the longer number is the larger
      if (int c = cmp(pre[i].size(), o.pre[i].size())) return c;
      if (int c = pre[i].compare(o.pre[i])) return c < 0 ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;  // numeric identifiers rank lower
    } else if (int c = pre[i].compare(o.pre[i])) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list ranks higher: alpha.1 above alpha.
  return cmp(pre.size(), o.pre.size());
}

}  // namespace sw::fw
