/*
 * Checks what the page asks to have exported and turns it into a fw::RenderRequest, or an error
 * for the first check that failed. Document length, file name and size are checked in that order,
 * and the texts are moved into the request only once the first two have passed.
 */
#include "lib/export_document.hpp"

#include <charconv>
#include <string_view>

#include "files/text.hpp"

namespace sw {

namespace {

// A whole number of CSS pixels from 1 to the bound, digits only.
std::optional<double> pixels(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "12px" leaves a rest and is refused; a number too
  // big for int comes back as an error code.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || text.front() == '-') return std::nullopt;
  if (value < 1 || value > MAX_EXPORT_SIDE) return std::nullopt;
  return value;
}

// A name for the download folder: no folder part, no hidden file, no control
// character, and the format's extension.
bool plain_file_name(std::string_view name, std::string_view extension) {
  // The name must be longer than the extension, so ".pdf" alone is refused; the 240 counts bytes.
  if (name.size() <= extension.size() || name.size() > 240 || !is_valid_utf8(name)) return false;
  if (name.front() == '.' || !name.ends_with(extension)) return false;
  for (const unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

}  // namespace

fw::Result<fw::RenderRequest> export_request(fw::RenderFormat format, std::string html, std::string file_name,
                                             const std::optional<std::string>& size) {
  const bool pdf = format == fw::RenderFormat::Pdf;
  if (html.size() > MAX_EXPORT_DOCUMENT) return fw::Error{"the export document is too long"};
  if (html.empty()) return fw::Error{"the export document is empty"};
  if (!plain_file_name(file_name, pdf ? ".pdf" : ".png")) return fw::Error{"not a file name for the export"};
  fw::RenderRequest request{format, std::move(html), std::move(file_name), {}, {}, 2};
  if (size) {
    const std::string_view text = *size;
    const auto x = text.find('x');
    // An "x" has to be there for a PDF and absent for a PNG: "794x1123" splits into 794 and 1123,
    // while "800" is taken whole.
    if (pdf != (x != std::string_view::npos)) return fw::Error{"not a size for the export"};
    request.width = pixels(text.substr(0, x));
    if (pdf) request.page_height = pixels(text.substr(x + 1));
    if (!request.width || (pdf && !request.page_height)) return fw::Error{"not a size for the export"};
  } else if (!pdf) {
    return fw::Error{"not a size for the export"};
  }
  return request;
}

}  // namespace sw
