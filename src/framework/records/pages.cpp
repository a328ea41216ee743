#include "pages.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

#include "framework/json_text.hpp"

namespace sw::fw::records {

namespace {

// JSON is JavaScript once the two line separators that old engines end a line at are escaped.
std::string script_json(const json& value) {
  const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  // Both are E2 80 A8 / E2 80 A9; the text between goes over whole.
  for (std::size_t at = text.find("\xE2\x80"); at != std::string::npos; at = text.find("\xE2\x80", at + 1)) {
    if (at + 2 >= text.size() || (text[at + 2] != '\xA8' && text[at + 2] != '\xA9')) continue;
    out.append(text, from, at - from);
    out += text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029";
    from = at + 3;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// A script made of plain bytes and texts, written once into memory of its own.
// A long text goes as the comment in a function's source, which the page reads
// back with Function.prototype.toString: a page's parser passes over a comment
// quickly and keeps it as written, where a string literal of tens of megabytes
// (20,000 entries) costs it a fifth of a second. A long text that holds "*/" or a NUL, and every
// shorter one, goes as a single-quoted string literal: the texts are mostly
// JSON, whose many double quotes would each take a backslash; a single quote is
// rare in them. Escaped there: the backslash, the quote, CR and LF, U+2028 and
// U+2029, and NUL, which a C string (a user script's source) cannot hold. A
// text that is not valid UTF-8, which a user script cannot hold either, goes as
// JSON with its bad bytes replaced. A long text is checked, measured and
// escaped in parts on several threads, each part starting at a character's
// first byte, straight into the script: a copy of tens of megabytes costs more
// in fresh memory than in the copying.
class ScriptWriter {
 public:
  void plain(std::string_view bytes) {
    if (segments_.empty() || segments_.back().role != Role::Plain) segments_.push_back({});
    segments_.back().bytes += bytes;
  }

  void literal(std::string_view text) {
    constexpr std::size_t PART = 4 << 20;
    texts_.push_back({text, text.size() >= COMMENTED_FROM ? Form::Comment : Form::Literal});
    const std::size_t text_no = texts_.size();
    segments_.push_back({Role::Open, text_no, {}, {}});
    const std::size_t parts = std::clamp<std::size_t>(text.size() / PART, 1, 4);
    for (std::size_t from = 0, k = 1; k <= parts; ++k) {
      std::size_t to = k == parts ? text.size() : text.size() * k / parts;
      while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) ++to;
      segments_.push_back({Role::Part, text_no, {}, text.substr(from, to - from)});
      from = to;
    }
    segments_.push_back({Role::Close, text_no, {}, {}});
  }

  Script finish() {
    each([this](Segment& s) {
      if (s.role != Role::Part) return;
      s.valid = g_utf8_validate_len(s.text.data(), static_cast<gssize>(s.text.size()), nullptr);
      if (!s.valid) return;
      s.commentable = text_of(s).form == Form::Comment && s.text.find('\0') == std::string_view::npos &&
                      s.text.find("*/") == std::string_view::npos;
      if (!s.commentable) s.escaped = escaped_size(s.text);
    });
    // Each text's form from its parts: a bad part makes it JSON, a "*/" in a
    // part or across two a literal.
    const Segment* before = nullptr;
    for (const Segment& s : segments_) {
      if (s.role != Role::Part) continue;
      Form& form = text_of(s).form;
      const bool across =
          before && before->text_no == s.text_no && before->text.ends_with('*') && s.text.starts_with('/');
      if (!s.valid) {
        form = Form::Json;
      } else if (form == Form::Comment && (!s.commentable || across)) {
        form = Form::Literal;
      }
      before = &s;
    }
    std::size_t total = 0;
    for (Segment& s : segments_) {
      if (s.role != Role::Plain) {
        const Text& t = text_of(s);
        switch (t.form) {
          case Form::Json:
            // The whole text where it opens, nothing for its parts and close.
            s.bytes = s.role == Role::Open ? script_json(json(std::string(t.whole))) : std::string();
            s.role = Role::Plain;
            break;
          case Form::Comment:
            if (s.role == Role::Open) s.bytes = COMMENT_OPEN;
            if (s.role == Role::Close) s.bytes = COMMENT_CLOSE;
            s.size = s.role == Role::Part ? s.text.size() : s.bytes.size();
            break;
          case Form::Literal:
            if (s.role != Role::Part) s.bytes = "'";
            // A part measured for a comment, of a text another part kept from being one.
            if (s.role == Role::Part && s.commentable) s.escaped = escaped_size(s.text);
            s.size = s.role == Role::Part ? s.escaped : s.bytes.size();
            break;
        }
      }
      if (s.role == Role::Plain) s.size = s.bytes.size();
      s.at = total;
      total += s.size;
    }
    Script out;
    out.text = std::make_unique_for_overwrite<char[]>(total + 1);
    out.size = total;
    char* to = out.text.get();
    each([this, to](Segment& s) {
      if (s.role != Role::Part) {
        std::memcpy(to + s.at, s.bytes.data(), s.bytes.size());
      } else if (text_of(s).form == Form::Comment) {
        std::memcpy(to + s.at, s.text.data(), s.text.size());
      } else {
        escape_to(to + s.at, s.text);
      }
    });
    to[total] = '\0';
    return out;
  }

 private:
  // A text this long goes as a comment when it can.
  static constexpr std::size_t COMMENTED_FROM = 64 << 10;
  // toString gives the function from "function" to its "}": the text lies
  // between its first 13 characters and its last 3.
  static constexpr std::string_view COMMENT_OPEN = "(function(){/*";
  static constexpr std::string_view COMMENT_CLOSE = "*/}).toString().slice(13,-3)";
  static_assert(COMMENT_OPEN.size() - 1 == 13 && COMMENT_CLOSE.starts_with("*/}"));

  enum class Role { Plain, Open, Part, Close };
  enum class Form { Literal, Comment, Json };
  struct Text {
    std::string_view whole;
    Form form;
  };
  struct Segment {
    Role role = Role::Plain;
    std::size_t text_no = 0;  // 1-based, of a text's open, parts and close
    std::string bytes;        // what goes as it is
    std::string_view text;    // a part of a text
    bool valid = true, commentable = false;
    std::size_t escaped = 0, size = 0, at = 0;
  };

  Text& text_of(const Segment& s) { return texts_[s.text_no - 1]; }

  static constexpr std::array<unsigned char, 256> EXTRA = [] {
    std::array<unsigned char, 256> t{};
    t['\''] = t['\\'] = t['\n'] = t['\r'] = 1;
    t[0] = 3;     // \x00
    t[0xE2] = 9;  // maybe U+2028 or U+2029: \u2028 for three bytes
    return t;
  }();

  static std::size_t escaped_size(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t size = n;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char extra = EXTRA[p[i]];
      if (extra == 0) continue;
      if (extra != 9) {
        size += extra;
      } else if (i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
        size += 3;
        i += 2;
      }
    }
    return size;
  }

  static void escape_to(char* out, std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t from = 0;
    const auto put = [&](std::size_t i, std::string_view escaped, std::size_t taken) {
      std::memcpy(out, p + from, i - from);
      out += i - from;
      std::memcpy(out, escaped.data(), escaped.size());
      out += escaped.size();
      from = i + taken;
    };
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      if (EXTRA[c] == 0) continue;
      switch (c) {
        case '\'': put(i, "\\'", 1); break;
        case '\\': put(i, "\\\\", 1); break;
        case '\n': put(i, "\\n", 1); break;
        case '\r': put(i, "\\r", 1); break;
        case 0: put(i, "\\x00", 1); break;
        default:  // E2 80 A8 and E2 80 A9; other characters of E2 go over whole
          if (i + 2 >= n || p[i + 1] != '\x80' || (p[i + 2] != '\xA8' && p[i + 2] != '\xA9')) continue;
          put(i, p[i + 2] == '\xA8' ? "\\u2028" : "\\u2029", 3);
          i += 2;
      }
    }
    std::memcpy(out, p + from, n - from);
  }

  // Runs fn on every segment, the long ones on up to four threads.
  template <class Fn>
  void each(Fn fn) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < segments_.size();) fn(segments_[i]);
    };
    std::vector<std::thread> helpers;
    std::size_t long_ones = 0;
    for (const Segment& s : segments_) long_ones += s.text.size() >= (1 << 20) ? 1 : 0;
    for (std::size_t k = 1; k < std::min<std::size_t>(long_ones, 4); ++k) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
  }

  std::vector<Segment> segments_;
  std::vector<Text> texts_;
};

// [key, text, seq] triples, not an object: a key such as "__proto__" stays a key.
void write_texts(ScriptWriter& out, const Snapshot& snapshot) {
  for (std::size_t i = 0; i < snapshot.texts.size(); ++i) {
    out.plain(i > 0 ? ",[" : "[");
    out.literal(snapshot.texts[i].first);
    out.plain(",");
    if (snapshot.texts[i].second) {
      out.literal(*snapshot.texts[i].second);
    } else {
      out.plain("null");
    }
    out.plain("," + std::to_string(snapshot.key_seqs[i]) + "]");
  }
}

json text_json(const Text& text) { return text ? json(*text) : json(nullptr); }

json refusal_json(const std::string& code, const std::string& message, const Text& text, std::uint64_t seq) {
  return {{"ok", false}, {"code", code}, {"message", message}, {"text", text_json(text)}, {"seq", seq}};
}

bool read_only_mount(const std::string& dir) {
  struct statvfs vfs {};
  return ::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

std::string failure_text(const std::string& code, const std::string& path, const std::string& detail) {
  if (code == "locked")
    return "数据文件“" + path + "”正被另一个程序占用，程序无法读取和保存记录。请关闭占用它的程序后重新启动。";
  if (code == "read-only") {
    // The user reads why in Chinese; SQLite's words go to the log.
    return "数据文件“" + path + "”无法写入（" +
           (read_only_mount(path.substr(0, path.rfind('/'))) ? "磁盘是只读的" : "没有写入权限") +
           "），程序无法读取和保存记录。请检查它和所在文件夹的权限，或者磁盘是否只读。";
  }
  if (code == "full") return "磁盘已满，数据文件“" + path + "”无法打开，程序无法保存记录。请先清理磁盘空间后重新启动。";
  return "数据文件“" + path + "”无法打开（" + detail + "），程序无法读取和保存记录。";
}

}  // namespace

json to_json(const Report& r) {
  return {{"path", r.path},       {"ready", r.ready},   {"code", r.code},
          {"failure", r.failure}, {"detail", r.detail}, {"notices", r.notices}};
}

Opened open_for_pages(const std::string& folder, const Status& claimed, const Importer& importer) {
  Opened out;
  out.report.path = folder + "/" + std::string(FILE_NAME);
  if (!claimed.ok()) {
    out.report.code = "unavailable";
    out.report.detail = claimed.error().message;
    out.report.failure = "数据文件夹“" + folder + "”属于另一个用户，为了安全没有使用它，程序无法读取和保存记录。";
    return out;
  }
  auto opened = Store::open(out.report.path, importer);
  if (!opened) {
    out.report.code = opened.error().code;
    // SQLite names the file it could not open, not why: a folder that takes no file is the why.
    if (out.report.code == "io" && (read_only_mount(folder) || ::access(folder.c_str(), W_OK) != 0))
      out.report.code = "read-only";
    out.report.detail = opened.error().message;
    out.report.failure = failure_text(out.report.code, out.report.path, out.report.detail);
    return out;
  }
  out.store = std::move(*opened);
  out.report.ready = true;
  const Store::Notes& notes = out.store->notes();
  if (!notes.set_aside_as.empty())
    out.report.notices.push_back("本地数据文件已损坏，程序无法读取其中的记录。原文件没有删除，已完整保留为“" +
                                 notes.set_aside_as + "”；本次以空白数据启动。");
  for (const std::string& n : notes.import_notices) out.report.notices.push_back(n);
  if (!notes.import_error.empty())
    out.report.notices.push_back("以前保存的记录没能导入（" + notes.import_error +
                                 "）。原来的数据没有改动，下次启动时会再试一次。");
  return out;
}

Pages::Pages(std::unique_ptr<Store> store, Report report, ToPage to_page, Labels labels, Post post,
             ToPageChange to_page_change)
    : store_(std::move(store)),
      report_(std::move(report)),
      to_page_(std::move(to_page)),
      to_page_change_(std::move(to_page_change)),
      labels_(std::move(labels)),
      post_(std::move(post)),
      alive_(std::make_shared<bool>(true)) {}

Pages::~Pages() {
  *alive_ = false;
  close();
}

Script Pages::boot_script(Boot kind, std::uint64_t* seq) const {
  return records::boot_script(store_.get(), report_, kind, seq);
}

Script boot_script(const Store* store, const Report& report, Pages::Boot kind, std::uint64_t* seq) {
  ScriptWriter out;
  out.plain(kind == Pages::Boot::Ahead ? "window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__boot("
                                       : "window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__load(");
  if (!store) {
    if (seq) *seq = 0;
    const json boot = {{"maxChars", MAX_TEXT_CHARS},
                       {"state", "failed"},
                       {"failure", report.failure},
                       {"seq", 0},
                       {"texts", json::array()}};
    out.plain(script_json(boot) + ");\n");
    return out.finish();
  }
  const Snapshot now = store->snapshot();
  if (seq) *seq = now.seq;
  out.plain("{\"maxChars\":" + std::to_string(MAX_TEXT_CHARS) +
            ",\"state\":\"ready\",\"failure\":\"\",\"seq\":" + std::to_string(now.seq) + ",\"texts\":[");
  write_texts(out, now);
  out.plain("]});\n");
  Script script = out.finish();
  stage("boot-made", script.size);
  return script;
}

std::string Pages::since_script(std::uint64_t since) const {
  ScriptWriter out;
  const Snapshot changed = store_ ? store_->snapshot(since) : Snapshot{};
  out.plain("window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__since(" + std::to_string(since) + "," +
            std::to_string(changed.seq) + ",[");
  write_texts(out, changed);
  out.plain("]);\n");
  return std::string(out.finish().view());
}

void Pages::note(const std::string& key, std::uint64_t seq, std::size_t front_bytes, std::size_t back_bytes,
                 std::size_t front, std::size_t back) {
  // Enough for the writes one slow window can fall behind by; further back it gets the whole text.
  constexpr std::size_t KEPT_WRITES = 32;
  KeyLog& log = log_[key];
  log.writes.push_back({seq, front_bytes, back_bytes, front, back});
  if (log.writes.size() > KEPT_WRITES) {
    log.after = std::max(log.after, log.writes.front().seq);
    log.writes.erase(log.writes.begin());
  }
}

void Pages::hand_on(const std::string& from, const std::string& key, const std::string& url) {
  const auto [held, seq] = store_->held(key);
  std::string script;
  for (const std::string& label : labels_()) {
    if (label == from) continue;
    auto& holds = holds_[label];
    const auto had = holds.find(key);
    if (had != holds.end() && had->second >= seq) continue;
    Change change{key, held.get(), seq, url, std::nullopt, 0};
    std::string middle;
    // What every write since the one the page holds kept at both ends, it keeps too.
    const KeyLog& log = log_[key];
    if (held && had != holds.end() && had->second >= log.after) {
      std::optional<Kept> kept;
      for (const Kept& k : log.writes) {
        if (k.seq <= had->second) continue;
        if (!kept) kept = k;
        if (k.front_bytes < kept->front_bytes) kept->front_bytes = k.front_bytes, kept->front = k.front;
        if (k.back_bytes < kept->back_bytes) kept->back_bytes = k.back_bytes, kept->back = k.back;
      }
      if (kept && kept->front_bytes + kept->back_bytes > 0 && kept->front_bytes + kept->back_bytes <= held->size()) {
        middle = held->substr(kept->front_bytes, held->size() - kept->front_bytes - kept->back_bytes);
        change.text = &middle;
        change.keep = std::pair(kept->front, kept->back);
        change.base = had->second;
      }
    }
    holds[key] = seq;
    if (to_page_change_ && to_page_change_(label, change)) continue;
    if (script.empty())
      script = "window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__change(" + script_json(key) + "," +
               script_json(held ? json(*held) : json(nullptr)) + "," + std::to_string(seq) + "," + script_json(url) +
               ");";
    to_page_(label, script);
  }
}

Result<Pages::Write> Pages::read_message(const json& m) {
  const auto malformed = [] { return Result<Write>(Error{"malformed storage message"}); };
  if (!m.is_object()) return malformed();
  const auto number = [&m](const char* name) -> std::optional<std::uint64_t> {
    const auto it = m.find(name);
    if (it == m.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return std::nullopt;
    return it->get<std::uint64_t>();
  };
  Write w;
  if (m.contains("loaded")) {
    const auto loaded = number("loaded");
    const auto held = m.find("held");
    if (!loaded || held == m.end() || !held->is_array()) return malformed();
    w.kind = Write::Kind::Loaded;
    w.loaded = *loaded;
    for (const json& pair : *held) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_number_integer() ||
          pair[1].get<std::int64_t>() < 0)
        return malformed();
      w.held.emplace_back(pair[0].get<std::string>(), pair[1].get<std::uint64_t>());
    }
    return w;
  }
  if (m.contains("resync")) {
    if (!m["resync"].is_string()) return malformed();
    w.kind = Write::Kind::Resync;
    w.key = m["resync"].get<std::string>();
    return w;
  }
  const auto text = m.find("text");
  if (!m.contains("key") || !m["key"].is_string() || !m.contains("id") || !m["id"].is_number_integer() ||
      text == m.end() || !(text->is_string() || text->is_null()))
    return malformed();
  w.key = m["key"].get<std::string>();
  w.id = m["id"].get<std::int64_t>();
  if (text->is_string()) w.text = text->get<std::string>();
  if (const auto keep = m.find("keep"); keep != m.end()) {
    if (!w.text || !keep->is_array() || keep->size() != 2 || !(*keep)[0].is_number_unsigned() ||
        !(*keep)[1].is_number_unsigned())
      return malformed();
    w.keep = std::pair((*keep)[0].get<std::size_t>(), (*keep)[1].get<std::size_t>());
    const auto base_id = number("baseId");
    const auto base_seq = number("baseSeq");
    if (!base_id || !base_seq) return malformed();
    w.base_id = static_cast<std::int64_t>(*base_id);
    w.base_seq = *base_seq;
  }
  return w;
}

void Pages::serve(std::string_view message, const std::string& label, bool local_origin, const std::string& url,
                  const std::shared_ptr<Responder>& responder) {
  auto parsed = parse_json(message, [](int, json::parse_event_t, json&) { return true; });
  auto write = parsed ? read_message(*parsed) : Result<Write>(Error{"malformed storage message"});
  parsed = json();  // its copy of the text is not kept
  if (!write) {
    responder->reject(write.error().message);
    return;
  }
  serve(std::move(*write), label, local_origin, url, responder);
}

void Pages::serve(Write write, const std::string& label, bool local_origin, const std::string& url,
                  const std::shared_ptr<Responder>& responder) {
  if (!local_origin) {
    responder->resolve(refusal_json("unavailable", "this page may not write the records", Text(), 0));
    return;
  }
  if (!store_) {
    responder->resolve(refusal_json("unavailable", report_.failure, Text(), 0));
    return;
  }
  switch (write.kind) {
    case Write::Kind::Loaded: {
      // A new page holds what it says; a write handed to it after its boot script was made, it holds too.
      std::map<std::string, std::uint64_t> now(write.held.begin(), write.held.end());
      for (const auto& [key, seq] : holds_[label])
        if (seq > write.loaded && (!now.contains(key) || now[key] < seq)) now[key] = seq;
      holds_[label] = std::move(now);
      responder->resolve(nullptr);
      return;
    }
    case Write::Kind::Resync: {
      const auto [held, seq] = store_->held(write.key);
      holds_[label][write.key] = seq;
      responder->resolve({{"text", held ? json(*held) : json(nullptr)}, {"seq", seq}});
      return;
    }
    case Write::Kind::Write: take_write(std::move(write), label, url, responder); return;
  }
}

void Pages::take_write(Write write, const std::string& label, const std::string& url,
                       const std::shared_ptr<Responder>& responder) {
  const std::string key = write.key;
  const std::int64_t id = write.id;
  Post post = post_;
  auto alive = alive_;
  Store::Done done = [this, post, alive, responder, key, label, url](const Answer& answer) {
    stage("answer-posted", answer.seq);
    post([this, alive, responder, key, label, url, answer] {
      stage("answer-on-main", answer.seq);
      if (*alive) {
        Handing& h = handing_[key];
        if (answer.reverted) {
          // The writer's page puts the disk's text back itself.
          note(key, answer.text_seq, 0, 0, 0, 0);
          holds_[label][key] = answer.text_seq;
          last_writer_.erase(key);
          hand_on(label, key, url);
          h.handed = std::max(h.handed, answer.text_seq);
          h.newest = std::max(h.newest, answer.text_seq);
        }
        catch_up(key);
        --h.unanswered;
      }
      if (answer.ok) {
        responder->resolve({{"ok", true}, {"seq", answer.seq}});
      } else {
        responder->resolve(refusal_json(answer.refusal.code, answer.refusal.message, answer.text, answer.text_seq));
      }
    });
  };
  Taken taken;
  if (write.keep) {
    Splice splice{write.base_seq, write.keep->first, write.keep->second, std::move(*write.text)};
    if (write.base_id != 0) {
      // Made against the page's own write: only if the key still holds that write.
      const auto last = last_writer_.find(key);
      splice.base_seq = last != last_writer_.end() && last->second.label == label && last->second.id == write.base_id
                            ? last->second.seq
                            : 0;
      if (splice.base_seq == 0) {
        responder->resolve(refusal_json(std::string(REBASE), "the key holds another write", Text(), 0));
        return;
      }
    }
    auto result = store_->write(key, std::move(splice), std::move(done));
    if (!result) {
      // The page sends a whole text again at "rebase"; after any other refusal it holds the shell's text again.
      const bool rebase = result.error().code == REBASE;
      responder->resolve(
          refusal_json(result.error().code, result.error().message, rebase ? Text() : store_->get(key), 0));
      return;
    }
    taken = *result;
    note(key, taken.seq, taken.front_bytes, taken.back_bytes, write.keep->first, write.keep->second);
  } else {
    auto seq = store_->write(key, std::move(write.text), std::move(done));
    if (!seq) {
      responder->resolve(refusal_json(seq.error().code, seq.error().message, store_->get(key), 0));
      return;
    }
    taken.seq = *seq;
    note(key, taken.seq, 0, 0, 0, 0);
  }
  stage("taken", taken.seq);
  last_writer_[key] = {label, id, taken.seq};
  holds_[label][key] = taken.seq;
  to_page_(label, "window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__receipt(" + std::to_string(id) + "," +
                      std::to_string(taken.seq) + ");");
  Handing& h = handing_[key];
  h.newest = taken.seq;
  h.writer = label;
  h.url = url;
  if (h.unanswered++ == 0) {
    hand_on(label, key, url);
    h.handed = taken.seq;
  }
  stage("handed-on", taken.seq);
}

void Pages::catch_up(const std::string& key) {
  Handing& h = handing_[key];
  if (h.handed >= h.newest || !store_) return;
  hand_on(h.writer, key, h.url);
  h.handed = store_->held(key).second;
}

void Pages::flush() {
  if (store_) store_->flush();
}

void Pages::close() {
  if (store_) store_->close();
}

}  // namespace sw::fw::records
