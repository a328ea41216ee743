// WebKit's own local storage of the program's origin, read once into the
// records at the first start. Its files are copied and the copy is read; the
// originals are never opened.
#pragma once

#include <string>
#include <string_view>

#include "framework/records/records.hpp"

namespace sw::fw::records {

// UTF-16LE bytes as UTF-8; a lone surrogate (or an odd last byte) becomes U+FFFD.
std::string utf8_of_utf16le(std::string_view bytes);

// Reads <database> (with its -wal and -shm) through a copy in a private folder
// made under scratch. No file: nothing to import. A copy SQLite cannot read:
// the originals are moved aside whole, and a notice names them.
Importer webkit_importer(std::string database, std::string scratch);

}  // namespace sw::fw::records
