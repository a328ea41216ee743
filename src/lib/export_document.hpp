// The PDF and PNG exports that the web engine draws: the page hands over the
// document it built and a file name, the shell picks where the file goes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "framework/framework.hpp"
#include "framework/result.hpp"

namespace sw {

// A document longer than this is refused before it is drawn (a quarter's
// report of 4,000 entries is a few megabytes).
inline constexpr std::size_t MAX_EXPORT_DOCUMENT = 12 * 1024 * 1024;
// CSS pixels a side at most; a printed PDF page side is bounded at 14,400 points.
inline constexpr double MAX_EXPORT_SIDE = 19'200;

// The request for an export, or why it is refused: the text too long, a file
// name that is not a plain name with the format's extension, a size that is
// not a number of pixels within bounds. `size` is "<width>x<height>" for a
// PDF's pages and "<width>" for a PNG's layout width.
fw::Result<fw::RenderRequest> export_request(fw::RenderFormat format, std::string html, std::string file_name,
                                             const std::optional<std::string>& size);

}  // namespace sw
