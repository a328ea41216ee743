#include "records.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "aside.hpp"

namespace sw::fw::records {

namespace {

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  explicit operator bool() const { return s != nullptr; }
};

Refusal refusal_of(sqlite3* db, int rc) {
  Refusal r;
  r.code = refusal_code(db ? sqlite3_extended_errcode(db) : rc, db ? sqlite3_system_errno(db) : 0);
  r.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return r;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The refusal of what just failed, with the transaction it was in rolled back.
std::optional<Refusal> rolled_back(sqlite3* db) {
  Refusal r = refusal_of(db, SQLITE_ERROR);
  if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
  return r;
}

void bind_text(sqlite3_stmt* s, int at, const std::string& text) {
  sqlite3_bind_text64(s, at, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string column_text(sqlite3_stmt* s, int at) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, at))) : std::string();
}

// "ok" from PRAGMA quick_check, or what it found (an error of SQLite's own
// counts as found when it says the file is no database or is malformed).
enum class Health { Sound, Damaged, Unknown };
Health health(sqlite3* db, Refusal& why) {
  Stmt check(db, "PRAGMA quick_check(5)");
  if (!check) {
    why = refusal_of(db, SQLITE_ERROR);
    const int primary = sqlite3_extended_errcode(db) & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Health::Damaged : Health::Unknown;
  }
  std::string found;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(check.s)) == SQLITE_ROW) found += (found.empty() ? "" : "; ") + column_text(check.s, 0);
  if (rc != SQLITE_DONE) {
    why = refusal_of(db, rc);
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Health::Damaged : Health::Unknown;
  }
  if (found == "ok") return Health::Sound;
  why.message = found;
  return Health::Damaged;
}

// A file that is no SQLite database is never opened by SQLite, which would drop
// its log; one that is, is checked over a connection that only reads, which
// leaves the log as it was.
Health check_file(const std::string& path, Refusal& why) {
  static constexpr char MAGIC[] = "SQLite format 3";  // with its NUL, the file's first 16 bytes
  char head[sizeof MAGIC] = {};
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      why.code = refusal_code(SQLITE_CANTOPEN, errno);
      why.message = std::strerror(errno);
      return Health::Unknown;
    }
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got != sizeof head || std::memcmp(head, MAGIC, sizeof MAGIC) != 0) {
      why.message = "not a SQLite database";
      return Health::Damaged;
    }
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    why = refusal_of(db, rc);
    sqlite3_close(db);
    return Health::Unknown;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
  const Health h = health(db, why);
  sqlite3_close(db);
  return h;
}

sqlite3* connect(const std::string& path, Refusal& why) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    why = refusal_of(db, rc);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
  return db;
}

// Writes need the file's write lock: a program that holds it is found here,
// not by the first save. The set-up after it writes only on a new file.
std::optional<Refusal> prepare(sqlite3* db) {
  const auto fail = [db] { return std::optional<Refusal>(refusal_of(db, SQLITE_ERROR)); };
  // A new file gets large pages: a long list spans a sixteenth of the pages it
  // would, which are written and freed at every save. A file with pages keeps its size.
  exec(db, "PRAGMA page_size=65536");
  if (!exec(db, "BEGIN IMMEDIATE")) return fail();
  exec(db, "ROLLBACK");
  {
    Stmt mode(db, "PRAGMA journal_mode=WAL");
    if (!mode || sqlite3_step(mode.s) != SQLITE_ROW) return fail();
    if (column_text(mode.s, 0) != "wal") {
      Refusal r;
      r.code = "io";
      r.message = "cannot use a write-ahead log: " + column_text(mode.s, 0);
      return r;
    }
  }
  if (!exec(db, "PRAGMA synchronous=FULL")) return fail();
  // The log is folded back into the file by the writer once it has answered
  // and nothing waits (see Store::run), not inside the commit a save waits for.
  if (!exec(db, "PRAGMA wal_autocheckpoint=0") || !exec(db, "PRAGMA journal_size_limit=67108864")) return fail();
  // A key with pieces has an empty text in records; its pieces in order of ord are its text.
  if (!exec(db,
            "CREATE TABLE IF NOT EXISTS records (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS pieces (key TEXT NOT NULL, ord REAL NOT NULL, value BLOB NOT NULL,"
            " PRIMARY KEY (key, ord));"
            "CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"))
    return fail();
  return std::nullopt;
}

bool imported(sqlite3* db) {
  Stmt q(db, "SELECT value FROM meta WHERE name = 'imported'");
  return q && sqlite3_step(q.s) == SQLITE_ROW;
}

// All in one transaction, read back before the mark; a key already written here is newer and stays.
std::optional<Refusal> import_records(sqlite3* db, const std::vector<std::pair<std::string, std::string>>& rows) {
  const auto fail = [db] { return rolled_back(db); };
  if (!exec(db, "BEGIN IMMEDIATE")) return fail();
  {
    Stmt insert(db, "INSERT OR IGNORE INTO records (key, value) VALUES (?1, ?2)");
    Stmt read(db, "SELECT value FROM records WHERE key = ?1");
    if (!insert || !read) return fail();
    for (const auto& [key, value] : rows) {
      bind_text(insert.s, 1, key);
      bind_text(insert.s, 2, value);
      if (sqlite3_step(insert.s) != SQLITE_DONE) return fail();
      const bool inserted = sqlite3_changes(db) == 1;
      sqlite3_reset(insert.s);
      if (!inserted) continue;
      bind_text(read.s, 1, key);
      const bool same = sqlite3_step(read.s) == SQLITE_ROW && column_text(read.s, 0) == value;
      sqlite3_reset(read.s);
      if (!same) {
        exec(db, "ROLLBACK");
        Refusal r;
        r.code = "io";
        r.message = "the imported text of " + key + " did not read back the same";
        return r;
      }
    }
  }
  if (!exec(db, "INSERT OR REPLACE INTO meta (name, value) VALUES ('imported', datetime('now'))")) return fail();
  if (!exec(db, "COMMIT")) return fail();
  return std::nullopt;
}

}  // namespace

std::string refusal_code(int sqlite_code, int system_errno) {
  const int primary = sqlite_code & 0xff;
  if (primary == SQLITE_FULL || system_errno == ENOSPC || system_errno == EDQUOT) return "full";
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return "locked";
  if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH || system_errno == EROFS ||
      system_errno == EACCES || system_errno == EPERM)
    return "read-only";
  return "io";
}

void stage(const char* what, std::uint64_t n) {
  static const bool on = std::getenv("SW_STORAGE_TIMING") != nullptr;
  if (!on) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::fprintf(stderr, "sw-storage-timing %s %llu %.3f\n", what, static_cast<unsigned long long>(n),
               static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6);
}

namespace {
// UTF-16 units a byte starts: one for a lead byte, two for a four-byte one.
inline std::size_t units_of(unsigned char b) { return ((b & 0xC0) != 0x80 ? 1u : 0u) + ((b & 0xF8) == 0xF0 ? 1u : 0u); }
}  // namespace

std::size_t utf16_length(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += units_of(static_cast<unsigned char>(c));
  return n;
}

namespace {
// The UTF-16 units of n bytes from p, n a multiple of 64: sums of at most 128
// kept in a byte, which the compiler adds sixteen bytes at a time.
std::size_t units_in(const unsigned char* p, std::size_t n) {
  std::size_t total = 0;
  for (std::size_t at = 0; at + 64 <= n; at += 64) {
    unsigned char sum = 0;
    for (std::size_t i = at; i < at + 64; ++i)
      sum += static_cast<unsigned char>((static_cast<signed char>(p[i]) >= -64) + ((p[i] & 0xF8) == 0xF0));
    total += sum;
  }
  return total;
}
}  // namespace

std::optional<std::size_t> utf8_bytes_of_units(std::string_view utf8, std::size_t units, bool from_back) {
  const std::size_t size = utf8.size();
  const auto* data = reinterpret_cast<const unsigned char*>(utf8.data());
  // Whole blocks first: a long list's end is counted at the speed of a sum.
  constexpr std::size_t BLOCK = 4096;
  std::size_t at = 0, counted = 0;
  while (at + BLOCK <= size) {
    const std::size_t n = units_in(data + (from_back ? size - at - BLOCK : at), BLOCK);
    if (counted + n >= units) break;
    counted += n;
    at += BLOCK;
  }
  const auto byte = [&](std::size_t i) { return data[from_back ? size - 1 - i : i]; };
  for (; counted < units; ++at) {
    if (at >= size) return std::nullopt;
    counted += units_of(byte(at));
  }
  // From the front, past the last counted lead come its continuation bytes;
  // from the back a character counts at its lead, which comes last.
  if (!from_back)
    while (at < size && (byte(at) & 0xC0) == 0x80) ++at;
  return counted == units ? std::optional(at) : std::nullopt;
}

Store::Store(std::string path) : path_(std::move(path)) {}

Result<std::unique_ptr<Store>, Refusal> Store::open(const std::string& given, const Importer& importer) {
  // A link is followed, never replaced: the file and its log sit where it points.
  std::string path = given;
  struct stat st {};
  if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(given.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  std::unique_ptr<Store> store(new Store(path));
  Refusal why;
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) {
    Refusal found;
    const Health h = check_file(path, found);
    if (h == Health::Unknown && (found.code == "locked" || found.code == "read-only")) return found;
    if (h == Health::Damaged) {
      const Result<std::string> moved = set_aside(path);
      if (!moved) {
        Refusal r;
        r.code = "io";
        r.message =
            "the file is damaged (" + found.message + ") and could not be moved aside: " + moved.error().message;
        return r;
      }
      store->notes_.damaged = found.message;
      store->notes_.set_aside_as = *moved;
    }
  }
  sqlite3* db = connect(path, why);
  if (!db) return why;
  store->db_ = db;  // closed by the store from here on
  if (auto failed = prepare(db)) return *failed;
  if (importer && !imported(db)) {
    auto rows = importer();
    if (!rows) {
      store->notes_.import_error = rows.error().message;
    } else if (auto failed = import_records(db, rows->rows)) {
      store->notes_.import_error = failed->message;
    } else {
      store->notes_.imported = rows->rows.size();
      store->notes_.import_notices = rows->notices;
    }
  }
  // Each text is read straight into its own memory: a long one, put together
  // in SQLite's first, would cost as much again in fresh memory.
  Stmt all(db, "SELECT rowid, key FROM records");
  if (!all) return refusal_of(db, SQLITE_ERROR);
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(all.s)) == SQLITE_ROW) {
    sqlite3_blob* blob = nullptr;
    if (const int opened = sqlite3_blob_open(db, "main", "records", "value", sqlite3_column_int64(all.s, 0), 0, &blob);
        opened != SQLITE_OK) {
      sqlite3_blob_close(blob);
      return refusal_of(db, opened);
    }
    std::string text(static_cast<std::size_t>(sqlite3_blob_bytes(blob)), '\0');
    const int read = sqlite3_blob_read(blob, text.data(), static_cast<int>(text.size()), 0);
    sqlite3_blob_close(blob);
    if (read != SQLITE_OK) return refusal_of(db, read);
    store->texts_.emplace(column_text(all.s, 1), std::make_shared<const std::string>(std::move(text)));
  }
  if (rc != SQLITE_DONE) return refusal_of(db, rc);
  {
    std::map<std::string, std::string> whole;
    Stmt sizes(db, "SELECT key, sum(length(value)) FROM pieces GROUP BY key");
    if (!sizes) return refusal_of(db, SQLITE_ERROR);
    while ((rc = sqlite3_step(sizes.s)) == SQLITE_ROW)
      whole[column_text(sizes.s, 0)].reserve(static_cast<std::size_t>(sqlite3_column_int64(sizes.s, 1)));
    if (rc != SQLITE_DONE) return refusal_of(db, rc);
    Stmt pieces(db, "SELECT key, ord, value FROM pieces ORDER BY key, ord");
    if (!pieces) return refusal_of(db, SQLITE_ERROR);
    while ((rc = sqlite3_step(pieces.s)) == SQLITE_ROW) {
      const std::string key = column_text(pieces.s, 0);
      std::string& text = whole[key];
      const auto* data = static_cast<const char*>(sqlite3_column_blob(pieces.s, 2));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(pieces.s, 2));
      store->layouts_[key].push_back({sqlite3_column_double(pieces.s, 1), text.size(), size});
      if (data) text.append(data, size);
    }
    if (rc != SQLITE_DONE) return refusal_of(db, rc);
    for (auto& [key, text] : whole) store->texts_[key] = std::make_shared<const std::string>(std::move(text));
  }
  store->writer_ = std::thread([s = store.get()] { s->run(); });
  return store;
}

Store::~Store() {
  close();
  sqlite3_close(db_);  // a store whose open failed never started its writer
}

Snapshot Store::snapshot(std::optional<std::uint64_t> after) const {
  const std::lock_guard lock(mu_);
  Snapshot out;
  out.seq = seq_;
  if (after) {
    for (const auto& [key, seq] : key_seq_) {
      if (seq <= *after) continue;
      const auto text = texts_.find(key);
      out.texts.emplace_back(key, text == texts_.end() ? Held() : text->second);
      out.key_seqs.push_back(seq);
    }
    return out;
  }
  out.texts.reserve(texts_.size());
  for (const auto& [key, text] : texts_) {
    out.texts.emplace_back(key, text);
    const auto seq = key_seq_.find(key);
    out.key_seqs.push_back(seq == key_seq_.end() ? 0 : seq->second);
  }
  return out;
}

std::uint64_t Store::seq() const {
  const std::lock_guard lock(mu_);
  return seq_;
}

Text Store::get(const std::string& key) const {
  const std::lock_guard lock(mu_);
  const auto it = texts_.find(key);
  return it == texts_.end() ? Text() : Text(*it->second);
}

std::pair<Store::Held, std::uint64_t> Store::held(const std::string& key) const {
  const std::lock_guard lock(mu_);
  const auto it = texts_.find(key);
  const auto seq = key_seq_.find(key);
  return {it == texts_.end() ? Held() : it->second, seq == key_seq_.end() ? 0 : seq->second};
}

namespace {
Refusal too_large(std::size_t units) {
  Refusal r;
  r.code = "too-large";
  r.message = "a text of " + std::to_string(units) + " characters is longer than the " +
              std::to_string(MAX_TEXT_CHARS) + " a key may hold";
  return r;
}
Refusal rebase(const std::string& why) {
  Refusal r;
  r.code = std::string(REBASE);
  r.message = why;
  return r;
}
}  // namespace

Result<std::uint64_t, Refusal> Store::write(const std::string& key, Text text, Done done) {
  if (text && text->size() > MAX_TEXT_CHARS && utf16_length(*text) > MAX_TEXT_CHARS)
    return too_large(utf16_length(*text));
  Held held = text ? std::make_shared<const std::string>(std::move(*text)) : Held();
  const std::lock_guard lock(mu_);
  return take(key, std::move(held), std::move(done));
}

Result<Taken, Refusal> Store::write(const std::string& key, Splice splice, Done done) {
  Held base;
  {
    const std::lock_guard lock(mu_);
    const auto seq = key_seq_.find(key);
    const auto text = texts_.find(key);
    if ((seq == key_seq_.end() ? 0 : seq->second) != splice.base_seq || text == texts_.end())
      return rebase("the key no longer holds the text this change was made against");
    base = text->second;
  }
  // The new text is put together off the lock: the writer may go on meanwhile.
  Taken taken;
  const auto front = utf8_bytes_of_units(*base, splice.front, false);
  const auto back = utf8_bytes_of_units(*base, splice.back, true);
  if (!front || !back || *front + *back > base->size()) return rebase("the kept ends do not fit the key's text");
  taken.front_bytes = *front;
  taken.back_bytes = *back;
  auto text = std::make_shared<std::string>();
  text->reserve(*front + splice.middle.size() + *back);
  text->append(*base, 0, *front).append(splice.middle).append(*base, base->size() - *back, *back);
  if (text->size() > MAX_TEXT_CHARS && utf16_length(*text) > MAX_TEXT_CHARS) return too_large(utf16_length(*text));
  const std::lock_guard lock(mu_);
  // A refused write may have put the key back meanwhile.
  const auto now = texts_.find(key);
  if (now == texts_.end() || now->second != base) return rebase("the key changed while this change was put together");
  auto seq = take(key, std::move(text), std::move(done));
  if (!seq) return seq.error();
  taken.seq = *seq;
  return taken;
}

Result<std::uint64_t, Refusal> Store::take(const std::string& key, Held held, Done done) {
  if (closing_ || closed_) {
    Refusal r;
    r.code = "unavailable";
    r.message = "the records are closed";
    return r;
  }
  const std::uint64_t seq = ++seq_;
  const auto current = texts_.find(key);
  // The first write of a key in the air remembers what the disk holds.
  if (!base_.contains(key)) base_[key] = current == texts_.end() ? Held() : current->second;
  if (held) {
    texts_[key] = held;
  } else if (current != texts_.end()) {
    texts_.erase(current);
  }
  key_seq_[key] = seq;
  const bool gathering = pending_.contains(key);
  Pending& p = pending_[key];
  p.last = std::chrono::steady_clock::now();
  if (!gathering) p.first = p.last;
  p.text = std::move(held);
  p.seq = seq;
  p.done.push_back(std::move(done));
  wake_.notify_one();
  return seq;
}

void Store::flush() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return closed_ || (pending_.empty() && !in_flight_); });
}

void Store::close() {
  {
    std::unique_lock lock(mu_);
    if (closed_) return;
    closing_ = true;
    wake_.notify_one();
  }
  if (writer_.joinable()) writer_.join();
  const std::lock_guard lock(mu_);
  // The last connection's close folds the log into the file.
  sqlite3_close(db_);
  db_ = nullptr;
  closed_ = true;
  idle_.notify_all();
}

void Store::limit_pages(int pages) {
  std::unique_lock lock(mu_);
  // The writer uses the connection only with work in hand, which the lock keeps from it.
  idle_.wait(lock, [this] { return closed_ || (pending_.empty() && !in_flight_); });
  if (closed_) return;
  const std::string sql = "PRAGMA max_page_count=" + std::to_string(pages);
  exec(db_, sql.c_str());
}

void Store::run() {
  for (;;) {
    std::map<std::string, Pending> batch;
    {
      std::unique_lock lock(mu_);
      for (;;) {
        if (unfolded_ && !closing_ && pending_.empty() &&
            !wake_.wait_for(lock, FOLD_AFTER, [this] { return closing_ || !pending_.empty(); })) {
          // A quiet moment: the log goes back into the file, off every save's way.
          unfolded_ = false;
          in_flight_ = true;
          lock.unlock();
          exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
          stage("folded", 0);
          lock.lock();
          in_flight_ = false;
          idle_.notify_all();
          continue;
        }
        wake_.wait(lock, [this] { return closing_ || !pending_.empty(); });
        if (pending_.empty()) return;
        // A key committed a moment ago waits out the spacing, gathering what a drag writes meanwhile.
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto it = pending_.begin(); it != pending_.end();) {
          const auto last = last_commit_.find(it->first);
          // A commit that takes longer than the spacing spaces the next one out by twice its time.
          auto due = now;
          if (last != last_commit_.end()) {
            const auto spaced = last->second.started +
                                std::max<std::chrono::steady_clock::duration>(COMMIT_SPACING, 2 * last->second.took);
            due = std::max(spaced, std::min(it->second.last + COMMIT_QUIET, it->second.first + COMMIT_GATHER));
          }
          if (closing_ || due <= now) {
            it->second.disk = base_[it->first];
            batch.insert(pending_.extract(it++));
          } else {
            next = std::min(next, due);
            ++it;
          }
        }
        if (!batch.empty()) break;
        wake_.wait_until(lock, next);
      }
      in_flight_ = true;
    }
    for (auto& [k, p] : batch) stage("picked", p.seq);
    const auto started = std::chrono::steady_clock::now();
    std::vector<Committed> done = commit(std::move(batch));
    std::vector<std::pair<Answer, std::vector<Done>>> answers;
    {
      const std::lock_guard lock(mu_);
      unfolded_ = true;
      for (Committed& c : done) {
        last_commit_[c.key] = {started, std::chrono::steady_clock::now() - started};
        Answer a;
        a.seq = c.pending.seq;
        const bool newer = pending_.contains(c.key);
        if (!c.refusal) {
          // Once committed, this text is what the disk holds.
          if (newer) {
            base_[c.key] = c.pending.text;
          } else {
            base_.erase(c.key);
          }
        } else {
          a.ok = false;
          a.refusal = *c.refusal;
          if (!newer) {
            Held disk = std::move(base_[c.key]);
            base_.erase(c.key);
            if (disk) {
              texts_[c.key] = std::move(disk);
            } else {
              texts_.erase(c.key);
            }
            key_seq_[c.key] = ++seq_;
            a.reverted = true;
          }
          const auto t = texts_.find(c.key);
          a.text = t == texts_.end() ? Text() : Text(*t->second);
          a.text_seq = key_seq_[c.key];
        }
        answers.emplace_back(std::move(a), std::move(c.pending.done));
      }
    }
    for (auto& [answer, callbacks] : answers) {
      for (auto& cb : callbacks) {
        try {
          if (cb) cb(answer);
        } catch (...) {
          // One writer's failed answer is no other's.
        }
      }
    }
    const std::lock_guard lock(mu_);
    in_flight_ = false;
    idle_.notify_all();
  }
}

std::vector<Store::Committed> Store::commit(std::map<std::string, Pending> batch) {
  std::vector<Committed> out;
  out.reserve(batch.size());
  for (auto& [key, pending] : batch) out.push_back({key, std::move(pending), std::nullopt});
  std::vector<const Committed*> rows;
  for (const Committed& c : out) rows.push_back(&c);
  std::optional<Refusal> refused = commit_one_transaction(rows);
  if (!refused) return out;
  if (out.size() == 1 || refused->code != "full") {
    for (Committed& c : out) c.refusal = refused;
    return out;
  }
  // One text too big for the disk's room does not take the others with it.
  for (Committed& c : out) c.refusal = commit_one_transaction({&c});
  return out;
}

namespace {

std::size_t common_front(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  constexpr std::size_t BLOCK = 4096;
  std::size_t at = 0;
  while (at + BLOCK <= n && std::memcmp(a.data() + at, b.data() + at, BLOCK) == 0) at += BLOCK;
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

std::size_t common_back(const std::string& a, const std::string& b, std::size_t most) {
  constexpr std::size_t BLOCK = 4096;
  std::size_t at = 0;
  while (at + BLOCK <= most &&
         std::memcmp(a.data() + a.size() - at - BLOCK, b.data() + b.size() - at - BLOCK, BLOCK) == 0)
    at += BLOCK;
  while (at < most && a[a.size() - 1 - at] == b[b.size() - 1 - at]) ++at;
  return at;
}

}  // namespace

// Writes one key's text within the open transaction; layout is the file's
// pieces of the key before, and after on success.
bool Store::put(const std::string& key, const Held& disk, const Held& text, Layout& layout) {
  const auto step = [](Stmt& s) {
    const int rc = sqlite3_step(s.s);
    sqlite3_reset(s.s);
    sqlite3_clear_bindings(s.s);
    return rc == SQLITE_DONE;
  };
  Stmt drop_pieces(db_, "DELETE FROM pieces WHERE key = ?1");
  Stmt drop_range(db_, "DELETE FROM pieces WHERE key = ?1 AND ord >= ?2 AND ord <= ?3");
  Stmt add_piece(db_, "INSERT INTO pieces (key, ord, value) VALUES (?1, ?2, ?3)");
  Stmt put_row(db_, "INSERT OR REPLACE INTO records (key, value) VALUES (?1, ?2)");
  Stmt drop_row(db_, "DELETE FROM records WHERE key = ?1");
  if (!drop_pieces || !drop_range || !add_piece || !put_row || !drop_row) return false;
  const auto dropped_pieces = [&] {
    bind_text(drop_pieces.s, 1, key);
    return step(drop_pieces);
  };
  const auto row = [&](const std::string& value) {
    bind_text(put_row.s, 1, key);
    bind_text(put_row.s, 2, value);
    return step(put_row);
  };
  // Adds t[from, from + size) as pieces of about PIECE_BYTES between ords lo and hi.
  const auto add = [&](const std::string& t, std::size_t from, std::size_t size, double lo, double hi, Layout& into) {
    const std::size_t count = (size + PIECE_BYTES - 1) / PIECE_BYTES;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t begin = from + size * k / count, end = from + size * (k + 1) / count;
      const double ord = lo + (hi - lo) * static_cast<double>(k + 1) / static_cast<double>(count + 1);
      bind_text(add_piece.s, 1, key);
      sqlite3_bind_double(add_piece.s, 2, ord);
      sqlite3_bind_blob64(add_piece.s, 3, t.data() + begin, end - begin, SQLITE_STATIC);
      if (!step(add_piece)) return false;
      into.push_back({ord, begin, end - begin});
    }
    return true;
  };

  if (!text) {
    bind_text(drop_row.s, 1, key);
    if (!step(drop_row) || (!layout.empty() && !dropped_pieces())) return false;
    layout.clear();
    return true;
  }
  const std::string& t = *text;
  if (t.size() < PIECES_FROM) {
    if ((!layout.empty() && !dropped_pieces()) || !row(t)) return false;
    layout.clear();
    return true;
  }
  // Whole, into pieces: the first save of a long text, or its pieces' places worn too fine.
  const auto whole = [&] {
    Layout fresh;
    const std::size_t places = (t.size() / PIECE_BYTES) + 2;  // whole numbers for the pieces' ords
    if (!dropped_pieces() || !row("") || !add(t, 0, t.size(), 0, static_cast<double>(places), fresh)) return false;
    layout = std::move(fresh);
    return true;
  };
  if (layout.empty() || !disk) return whole();

  const std::string& d = *disk;
  const std::size_t front = common_front(d, t);
  const std::size_t back = common_back(d, t, std::min(d.size(), t.size()) - front);
  const std::size_t change_end = d.size() - back;  // in d
  // The pieces the change falls in: the first that ends past its start, to the
  // last that begins before its end; a piece that small takes its next along.
  std::size_t i = 0;
  while (i + 1 < layout.size() && layout[i].offset + layout[i].size <= front) ++i;
  std::size_t j = i;
  while (j + 1 < layout.size() && layout[j + 1].offset < change_end) ++j;
  const auto end_of = [&](std::size_t k) { return layout[k].offset + layout[k].size; };
  const auto new_size = [&] { return end_of(j) - layout[i].offset + t.size() - d.size(); };
  while (j + 1 < layout.size() && new_size() < PIECE_BYTES / 4) ++j;
  const double lo = i > 0 ? layout[i - 1].ord : 0;
  const double hi = j + 1 < layout.size() ? layout[j + 1].ord : layout.back().ord + 2;
  const std::size_t count = (new_size() + PIECE_BYTES - 1) / PIECE_BYTES;
  if ((hi - lo) / static_cast<double>(count + 1) < 1e-6 * std::max(1.0, hi)) return whole();
  bind_text(drop_range.s, 1, key);
  sqlite3_bind_double(drop_range.s, 2, layout[i].ord);
  sqlite3_bind_double(drop_range.s, 3, layout[j].ord);
  if (!step(drop_range)) return false;
  Layout next(layout.begin(), layout.begin() + static_cast<std::ptrdiff_t>(i));
  if (!add(t, layout[i].offset, new_size(), lo, hi, next)) return false;
  for (std::size_t k = j + 1; k < layout.size(); ++k)
    next.push_back({layout[k].ord, layout[k].offset + t.size() - d.size(), layout[k].size});
  layout = std::move(next);
  return true;
}

std::optional<Refusal> Store::commit_one_transaction(const std::vector<const Committed*>& rows) {
  const auto fail = [this] { return rolled_back(db_); };
  if (!exec(db_, "BEGIN IMMEDIATE")) return fail();
  std::map<std::string, Layout> layouts;
  for (const Committed* c : rows) {
    const auto known = layouts_.find(c->key);
    Layout& layout = layouts[c->key] = known == layouts_.end() ? Layout() : known->second;
    if (!put(c->key, c->pending.disk, c->pending.text, layout)) return fail();
  }
  stage("inserted", 0);
  if (!exec(db_, "COMMIT")) return fail();
  stage("commit-returned", 0);
  // What the file holds now.
  for (auto& [key, layout] : layouts) {
    if (layout.empty()) {
      layouts_.erase(key);
    } else {
      layouts_[key] = std::move(layout);
    }
  }
  return std::nullopt;
}

}  // namespace sw::fw::records
