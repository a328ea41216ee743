// The records as the pages see them: the texts each page loads with, the
// writes the pages post, and each write handed on to the other windows' pages
// before its writer hears the answer. Shared by every backend.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/framework.hpp"
#include "framework/records/records.hpp"

namespace sw::fw::records {

// The path of the classic script that hands a loading page the current texts.
inline constexpr std::string_view BOOT_PATH = "/sw-storage.js";

// How opening the records went, for the shell's status and notices.
struct Report {
  std::string path;
  bool ready = false;
  std::string code;     // a refusal's code when not ready
  std::string failure;  // why not, in Chinese for the user
  std::string detail;   // SQLite's or the system's words
  std::vector<std::string> notices;
};
// {"path", "ready", "code", "failure", "detail", "notices"}.
json to_json(const Report& report);

// Opens <folder>/records.sqlite for the pages, with importer for its first
// start. A folder that is not the program's own (claimed failed) is not used.
struct Opened {
  std::unique_ptr<Store> store;
  Report report;
};
Opened open_for_pages(const std::string& folder, const Status& claimed, const Importer& importer);

// A script's text, NUL-terminated.
struct Script {
  std::unique_ptr<char[]> text;
  std::size_t size = 0;
  std::string_view view() const { return {text.get(), size}; }
};

class Pages {
 public:
  // Runs a script in the page of the window with this label (main thread).
  using ToPage = std::function<void(const std::string& label, const std::string& script)>;
  using Labels = std::function<std::vector<std::string>()>;
  using Post = std::function<void(std::function<void()>)>;
  // A write handed on to another window's page as the arguments of
  // __change(key, text, seq, url, keep, base), never as script source, which
  // would escape and parse a long text again. With keep, text is only the new
  // middle of the text the page holds from write `base`: its first keep[0] and
  // last keep[1] UTF-16 units stay. False when the backend cannot carry these
  // texts so: the write then goes as a script.
  struct Change {
    const std::string& key;
    const std::string* text;  // null: the key was removed
    std::uint64_t seq;
    const std::string& url;
    std::optional<std::pair<std::size_t, std::size_t>> keep;
    std::uint64_t base = 0;
  };
  using ToPageChange = std::function<bool(const std::string& label, const Change& change)>;

  // store may be null: the pages' storage then has failed, for report.failure.
  Pages(std::unique_ptr<Store> store, Report report, ToPage to_page, Labels labels, Post post,
        ToPageChange to_page_change = {});
  ~Pages();

  const Report& report() const { return report_; }
  Store* store() { return store_.get(); }

  // The script that hands a page the texts and sequence number of this moment
  // (set in seq). As the body of BOOT_PATH it loads the page (Boot::Now). Ahead
  // of a page's load, as a script the page runs at document start, it is held
  // until that page asks BOOT_PATH for since_script(seq) (Boot::Ahead): a page
  // then takes the long texts without the round trip through the page protocol.
  enum class Boot { Now, Ahead };
  Script boot_script(Boot kind = Boot::Now, std::uint64_t* seq = nullptr) const;
  // For a page that holds the texts of write `since`: the keys written after it.
  std::string since_script(std::uint64_t since) const;

  // One message of the pages' "storage" handler, on the main thread. The
  // writer's page hears its write's sequence number at once, the other windows'
  // pages the write itself; the answer, once committed or refused, is JSON:
  // {"ok":true,"seq"} or {"ok":false,"code","message","text","seq"}.
  void serve(std::string_view message, const std::string& label, bool local_origin, const std::string& url,
             const std::shared_ptr<Responder>& responder);
  // The same for a message the backend has read apart already (the page posts
  // an object, whose text needs no escaping on the way). Besides a whole text,
  // a page sends the middle of a long text it changed (keep: the UTF-16 units
  // kept at each end, against its own unanswered write base_id or the key's
  // write base_seq), says what it holds once it has loaded (loaded: the boot
  // script's number, held: its keys' write numbers), or asks again for a
  // key's whole text that it could not put together (resync).
  struct Write {
    enum class Kind { Write, Loaded, Resync } kind = Kind::Write;
    std::int64_t id = 0;
    std::string key;
    Text text;
    std::optional<std::pair<std::size_t, std::size_t>> keep;
    std::int64_t base_id = 0;
    std::uint64_t base_seq = 0;
    std::uint64_t loaded = 0;
    std::vector<std::pair<std::string, std::uint64_t>> held;
  };
  void serve(Write write, const std::string& label, bool local_origin, const std::string& url,
             const std::shared_ptr<Responder>& responder);
  // A page message's Write from its JSON, or why it is malformed.
  static Result<Write> read_message(const json& message);

  // Answers every write received so far from its commit; the file stays open.
  void flush();
  // Answers every write received so far from its commit, then closes the file.
  void close();

 private:
  void hand_on(const std::string& from, const std::string& key, const std::string& url);
  void catch_up(const std::string& key);
  void take_write(Write write, const std::string& label, const std::string& url,
                  const std::shared_ptr<Responder>& responder);
  void note(const std::string& key, std::uint64_t seq, std::size_t front_bytes, std::size_t back_bytes,
            std::size_t front, std::size_t back);

  // Per key, on the main thread: while one of its writes is unanswered, later
  // writes are handed on at the next answer, as the newest text only. A drag's
  // writes reach the other windows a few times, not once a step, and every
  // writer is still answered after the other windows have its text or a newer one.
  struct Handing {
    std::uint64_t handed = 0;  // the newest write the other windows hold
    std::uint64_t newest = 0;
    std::string writer, url;  // of the newest
    int unanswered = 0;
  };
  std::map<std::string, Handing> handing_;

  // What each key's recent writes kept of the text before them, so that a
  // window is handed only what changed since the text it holds.
  struct Kept {
    std::uint64_t seq;
    std::size_t front_bytes, back_bytes, front, back;  // all 0: a whole text
  };
  struct KeyLog {
    std::vector<Kept> writes;  // every write of the key after `after`
    std::uint64_t after = 0;
  };
  std::map<std::string, KeyLog> log_;
  // The write whose text each window's page holds, per key, as far as it is known.
  std::map<std::string, std::map<std::string, std::uint64_t>> holds_;
  // The last write taken per key: its window and the page's id for it.
  struct Writer {
    std::string label;
    std::int64_t id = 0;
    std::uint64_t seq = 0;
  };
  std::map<std::string, Writer> last_writer_;

  std::unique_ptr<Store> store_;
  Report report_;
  ToPage to_page_;
  ToPageChange to_page_change_;
  Labels labels_;
  Post post_;
  std::shared_ptr<bool> alive_;
};

// Pages::boot_script for records not served yet (a thread may make it while
// the shell sets up); store null: the records have failed, for report.failure.
Script boot_script(const Store* store, const Report& report, Pages::Boot kind, std::uint64_t* seq = nullptr);

}  // namespace sw::fw::records
