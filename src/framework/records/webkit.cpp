#include "webkit.hpp"

#include <glib.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "framework/records/aside.hpp"

namespace sw::fw::records {

namespace {

namespace fs = std::filesystem;

constexpr const char* COMPANIONS[] = {"", "-wal", "-shm"};

bool regular(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The private folder and what was copied into it go when the import is done.
struct Scratch {
  std::string dir;
  ~Scratch() {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

// A log whose database file is empty still holds every page, the first one
// too; SQLite drops such a log when it opens the empty file, so the copy gets a
// first page that only says "the pages are in the log", which the log's own
// first page then replaces.
Status stand_in_first_page(const std::string& copy) {
  std::ifstream wal(copy + "-wal", std::ios::binary);
  unsigned char head[32] = {};
  if (!wal.read(reinterpret_cast<char*>(head), sizeof head)) return {};  // no log worth reading
  const std::uint32_t size = (std::uint32_t(head[8]) << 24) | (std::uint32_t(head[9]) << 16) |
                             (std::uint32_t(head[10]) << 8) | std::uint32_t(head[11]);
  if (size < 512 || size > 65536 || (size & (size - 1)) != 0) return Error{"the log names no page size"};
  std::string page(size, '\0');
  std::memcpy(page.data(), "SQLite format 3", 16);
  page[16] = static_cast<char>(size == 65536 ? 0 : size >> 8);
  page[17] = static_cast<char>(size == 65536 ? 1 : size & 0xff);
  page[18] = page[19] = 2;  // write-ahead log
  page[21] = 64, page[22] = 32, page[23] = 32;
  page[31] = 1;  // one page
  page[47] = 4;  // schema format
  std::ofstream out(copy, std::ios::binary | std::ios::trunc);
  if (!out.write(page.data(), static_cast<std::streamsize>(page.size()))) return Error{"cannot write the copy"};
  return {};
}

Result<Imported> read_copy(const std::string& copy) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, &sqlite3_close);
  if (rc != SQLITE_OK) return Error{db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
  sqlite3_stmt* s = nullptr;
  // A store that never held an item has no table of them.
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = 'ItemTable'", -1, &s, nullptr) !=
      SQLITE_OK)
    return Error{sqlite3_errmsg(db)};
  const int found = sqlite3_step(s);
  const bool has_table = found == SQLITE_ROW && sqlite3_column_int(s, 0) > 0;
  sqlite3_finalize(s);
  if (found != SQLITE_ROW) return Error{sqlite3_errmsg(db)};
  if (!has_table) return Imported{};
  if (sqlite3_prepare_v2(db, "SELECT key, value FROM ItemTable", -1, &s, nullptr) != SQLITE_OK)
    return Error{sqlite3_errmsg(db)};
  Imported out;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(s)) == SQLITE_ROW) {
    const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(s, 1));
    const int bytes = sqlite3_column_bytes(s, 1);
    if (!key) continue;
    out.rows.emplace_back(key, utf8_of_utf16le(std::string_view(blob ? blob : "", blob ? bytes : 0)));
  }
  sqlite3_finalize(s);
  if (step != SQLITE_DONE) return Error{sqlite3_errmsg(db)};
  return out;
}

}  // namespace

std::string utf8_of_utf16le(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      units[i] = 0xFFFD;
    }
  }
  if (bytes.size() % 2 != 0) units.push_back(0xFFFD);
  glong written = 0;
  gchar* text = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units.data()), static_cast<glong>(units.size()),
                                nullptr, &written, nullptr);
  if (!text) return {};
  std::string out(text, static_cast<std::size_t>(written));
  g_free(text);
  return out;
}

Importer webkit_importer(std::string database, std::string scratch) {
  return [database = std::move(database), scratch = std::move(scratch)]() -> Result<Imported> {
    if (!regular(database)) return Imported{};
    Scratch tmp;
    std::string dir = scratch + "/.import-XXXXXX";
    if (!g_mkdtemp_full(dir.data(), 0700)) return Error{"cannot make a private folder in " + scratch};
    tmp.dir = dir;
    const std::string copy = dir + "/store.sqlite";
    for (const char* c : COMPANIONS) {
      if (!regular(database + c)) continue;
      std::error_code error;
      fs::copy_file(database + c, copy + c, error);
      if (error) return Error{"cannot copy " + database + c + ": " + error.message()};
    }
    std::error_code error;
    if (fs::file_size(copy, error) == 0 && !error && regular(copy + "-wal")) {
      if (auto made = stand_in_first_page(copy); !made) return made.error();
    }
    auto read = read_copy(copy);
    if (read) return read;
    // Kept whole under a name of its own: no later start takes it for the store again.
    auto moved = set_aside(database);
    if (!moved) return Error{read.error().message + "; it could not be moved aside: " + moved.error().message};
    Imported nothing;
    nothing.notices.push_back("以前的本地数据文件已损坏，程序无法读取其中的记录（" + read.error().message +
                              "）。原文件没有删除，已完整保留为“" + *moved + "”；本次以空白数据启动。");
    return nothing;
  };
}

}  // namespace sw::fw::records
