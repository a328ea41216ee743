// The pages' records: a SQLite file of key → text that the shell owns. The
// current texts are held in memory and change when a write is received; one
// writer thread commits them, the newest pending text of a key winning, and
// answers each write once its text is committed or refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "framework/result.hpp"

struct sqlite3;

namespace sw::fw::records {

inline constexpr std::string_view FILE_NAME = "records.sqlite";

// Texts of at least this many bytes are kept in the file as pieces of about
// PIECE_BYTES, so that a save writes the pieces it changed, not the whole list.
inline constexpr std::size_t PIECES_FROM = 1024 * 1024;
inline constexpr std::size_t PIECE_BYTES = 256 * 1024;

// The longest text one key may hold, in UTF-16 code units: four times a
// 50,000-entry history, and still a message the web process can hand over whole.
inline constexpr std::size_t MAX_TEXT_CHARS = 128u * 1024 * 1024;

// How long a commit waits for another program that holds the file.
inline constexpr int BUSY_TIMEOUT_MS = 2000;

// A key is committed at most once in this time, or twice the time its last
// commit took: the writes of a drag made meanwhile wait and only the newest is
// written. A key's first write goes at once. While its writes keep coming
// closer than COMMIT_QUIET apart they gather on, for COMMIT_GATHER at most:
// a drag through a long list, whose every step costs the page a while to make,
// is then written a few times, not at every step.
inline constexpr std::chrono::milliseconds COMMIT_SPACING{250};
inline constexpr std::chrono::milliseconds COMMIT_QUIET{400};
inline constexpr std::chrono::milliseconds COMMIT_GATHER{1500};

// The write-ahead log is folded back into the file once the writer has had
// nothing to do for this long.
inline constexpr std::chrono::milliseconds FOLD_AFTER{500};

// A refusal with its stable code: "full", "read-only", "locked", "io",
// "too-large" or "unavailable"; message is SQLite's or the system's own text.
struct Refusal : Error {
  std::string code;
};

// The code of a SQLite result (and the system error behind it).
std::string refusal_code(int sqlite_code, int system_errno);

// With SW_STORAGE_TIMING set, a line on stderr with the wall clock (ms) as a
// write's stage ends (n: its sequence number, or the boot script's size), to set
// beside the page's clock: how a slow save or start is taken apart.
void stage(const char* what, std::uint64_t n);

// UTF-16 code units of a UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

// The bytes of a UTF-8 text's first (from_back: last) `units` UTF-16 code
// units; nothing when the text is shorter or the count ends inside a character.
std::optional<std::size_t> utf8_bytes_of_units(std::string_view utf8, std::size_t units, bool from_back);

using Text = std::optional<std::string>;  // nothing: the key is absent

// What the writer of a write hears once it is committed or refused. A refused
// write's key holds `text` again (what the disk holds, or a newer pending
// write's text), known to the pages by `text_seq`.
struct Answer {
  bool ok = true;
  Refusal refusal;
  std::uint64_t seq = 0;  // of the write that was committed or refused in its place
  Text text;
  std::uint64_t text_seq = 0;
  bool reverted = false;  // the key went back to the disk's text at text_seq
};

using Held = std::shared_ptr<const std::string>;  // null: the key is absent

struct Snapshot {
  std::vector<std::pair<std::string, Held>> texts;  // by key, not copied
  std::vector<std::uint64_t> key_seqs;              // of the write each text is from; 0: from the file
  std::uint64_t seq = 0;
};

// What an import brings at first start: the records, and notices for the user
// (a store that could not be read and was kept aside). An error leaves the
// store unmarked, so that the next start tries again.
struct Imported {
  std::vector<std::pair<std::string, std::string>> rows;
  std::vector<std::string> notices;
};
using Importer = std::function<Result<Imported>()>;

// A write taken: its sequence number, and for a changed middle the bytes kept
// at the text's front and back.
struct Taken {
  std::uint64_t seq = 0;
  std::size_t front_bytes = 0, back_bytes = 0;
};

// A write that changes only the middle of a key's text, made against the text
// of write `base_seq`: the first `front` and last `back` UTF-16 code units stay
// and `middle` comes between them.
struct Splice {
  std::uint64_t base_seq = 0;
  std::size_t front = 0, back = 0;
  std::string middle;
};

// The code of a splice refused because the key no longer holds its base text;
// the writer sends the whole text instead.
inline constexpr std::string_view REBASE = "rebase";

class Store {
 public:
  using Held = records::Held;

  // Opens (or creates) the file, checks it, loads every text and starts the
  // writer. importer runs when the file has not imported yet.
  static Result<std::unique_ptr<Store>, Refusal> open(const std::string& path, const Importer& importer = {});
  ~Store();  // close()
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& path() const { return path_; }
  // Every text as of now; with after, only the keys written since write `after`,
  // a removed key among them with a null text.
  Snapshot snapshot(std::optional<std::uint64_t> after = std::nullopt) const;
  Text get(const std::string& key) const;
  // The sequence number of the newest write.
  std::uint64_t seq() const;
  // The key's text, not copied, and the sequence number of the write it holds.
  std::pair<Held, std::uint64_t> held(const std::string& key) const;

  using Done = std::function<void(const Answer&)>;
  // Takes the write at once (its sequence number, the current text); done runs
  // on the writer thread after the commit. A text over MAX_TEXT_CHARS, or a
  // store that has closed, is refused here and changes nothing.
  Result<std::uint64_t, Refusal> write(const std::string& key, Text text, Done done);
  // As write, for a text made from the key's current one; refused with REBASE
  // when the key holds another text than that of splice.base_seq.
  Result<Taken, Refusal> write(const std::string& key, Splice splice, Done done);

  // Waits until every write received so far has been answered.
  void flush();
  // flush(), then ends the writer and closes the file; later writes are refused.
  void close();

  // The file may grow to this many pages from now on; how tests fill a disk.
  void limit_pages(int pages);

  // What opening found besides the texts.
  struct Notes {
    std::string damaged;       // why the file found was set aside, if it was
    std::string set_aside_as;  // where it went
    std::string import_error;  // an import that failed, to be tried at the next start
    std::vector<std::string> import_notices;
    std::size_t imported = 0;  // records the import brought
  };
  const Notes& notes() const { return notes_; }

 private:
  // One held copy of a text is shared by the current texts, the pending write
  // and the disk's text: a long list is not copied again on its way.
  struct Pending {
    Held text;
    std::uint64_t seq = 0;
    std::chrono::steady_clock::time_point first, last;  // when its first and newest writes came
    std::vector<Done> done;
    Held disk;  // what the file holds for the key, as the writer takes the write
  };
  // A long text is kept in the file as pieces in order, so that a save writes
  // only the pieces its change falls in. Known to the writer thread only.
  struct Piece {
    double ord;  // its place among the key's pieces
    std::size_t offset, size;
  };
  using Layout = std::vector<Piece>;  // empty: the key's text is one row, or none
  struct Committed {
    std::string key;
    Pending pending;
    std::optional<Refusal> refusal;
  };

  explicit Store(std::string path);
  Result<std::uint64_t, Refusal> take(const std::string& key, Held held, Done done);  // with mu_ held
  void run();
  std::vector<Committed> commit(std::map<std::string, Pending> batch);
  std::optional<Refusal> commit_one_transaction(const std::vector<const Committed*>& rows);
  bool put(const std::string& key, const Held& disk, const Held& text, Layout& layout);

  std::string path_;
  sqlite3* db_ = nullptr;
  Notes notes_;

  mutable std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::map<std::string, Held> texts_;
  std::map<std::string, std::uint64_t> key_seq_;  // of the newest write received per key
  std::map<std::string, Held> base_;              // the disk's text of each key with writes in the air
  std::map<std::string, Pending> pending_;
  struct LastCommit {
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::duration took;
  };
  std::map<std::string, LastCommit> last_commit_;
  std::map<std::string, Layout> layouts_;  // of the keys the file holds in pieces
  bool in_flight_ = false;
  bool unfolded_ = false;  // commits in the log since it was last folded back
  bool closing_ = false;
  bool closed_ = false;
  std::uint64_t seq_ = 0;
  std::thread writer_;
};

}  // namespace sw::fw::records
