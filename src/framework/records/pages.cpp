#include "pages.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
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

std::string Pages::boot_script() const {
  json boot = {{"maxChars", MAX_TEXT_CHARS}};
  if (!store_) {
    boot["state"] = "failed";
    boot["failure"] = report_.failure;
    boot["seq"] = 0;
    boot["texts"] = json::array();
  } else {
    Snapshot now = store_->snapshot();
    json texts = json::array();
    // Pairs, not an object: a key such as "__proto__" stays a key.
    for (auto& [key, text] : now.texts) texts.push_back(json::array({std::move(key), std::move(text)}));
    boot["state"] = "ready";
    boot["failure"] = "";
    boot["seq"] = now.seq;
    boot["texts"] = std::move(texts);
  }
  // The texts as string literals of the script itself: escaped once and read
  // once, where a JSON text inside a string literal is escaped and read twice.
  std::string script =
      "window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__load(" + script_json(boot) + ");\n";
  stage("boot-made", script.size());
  return script;
}

void Pages::hand_on(const std::string& from, const std::string& key, const Text& text, std::uint64_t seq,
                    const std::string& url) {
  std::string script;
  for (const std::string& label : labels_()) {
    if (label == from) continue;
    if (to_page_change_ && to_page_change_(label, Change{key, text, seq, url})) continue;
    if (script.empty())
      script = "window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__change(" + script_json(key) + "," +
               script_json(text_json(text)) + "," + std::to_string(seq) + "," + script_json(url) + ");";
    to_page_(label, script);
  }
}

void Pages::serve(std::string_view message, const std::string& label, bool local_origin, const std::string& url,
                  const std::shared_ptr<Responder>& responder) {
  auto parsed = parse_json(message, [](int, json::parse_event_t, json&) { return true; });
  if (!parsed || !parsed->is_object() || !parsed->contains("key") || !(*parsed)["key"].is_string() ||
      !parsed->contains("id") || !(*parsed)["id"].is_number_integer() ||
      !(parsed->contains("text") && ((*parsed)["text"].is_string() || (*parsed)["text"].is_null()))) {
    responder->reject("malformed storage message");
    return;
  }
  Write write;
  write.key = (*parsed)["key"].get<std::string>();
  write.id = (*parsed)["id"].get<std::int64_t>();
  if ((*parsed)["text"].is_string()) write.text = std::move((*parsed)["text"].get_ref<std::string&>());
  parsed = json();  // its copy of the text is not kept
  serve(std::move(write), label, local_origin, url, responder);
}

void Pages::serve(Write write, const std::string& label, bool local_origin, const std::string& url,
                  const std::shared_ptr<Responder>& responder) {
  if (!local_origin) {
    responder->resolve(refusal_json("unavailable", "this page may not write the records", Text(), 0));
    return;
  }
  const std::string& key = write.key;
  const Text& text = write.text;
  const std::int64_t id = write.id;
  if (!store_) {
    responder->resolve(refusal_json("unavailable", report_.failure, Text(), 0));
    return;
  }
  Post post = post_;
  auto alive = alive_;
  const auto seq = store_->write(key, text, [this, post, alive, responder, key, label, url](const Answer& answer) {
    stage("answer-posted", answer.seq);
    post([this, alive, responder, key, label, url, answer] {
      stage("answer-on-main", answer.seq);
      if (*alive) {
        Handing& h = handing_[key];
        if (answer.reverted) {
          hand_on(label, key, answer.text, answer.text_seq, url);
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
  });
  if (!seq) {
    responder->resolve(refusal_json(seq.error().code, seq.error().message, store_->get(key), 0));
    return;
  }
  stage("taken", *seq);
  to_page_(label, "window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__receipt(" + std::to_string(id) + "," +
                      std::to_string(*seq) + ");");
  Handing& h = handing_[key];
  h.newest = *seq;
  h.writer = label;
  h.url = url;
  if (h.unanswered++ == 0) {
    hand_on(label, key, text, *seq, url);
    h.handed = *seq;
  }
  stage("handed-on", *seq);
}

void Pages::catch_up(const std::string& key) {
  Handing& h = handing_[key];
  if (h.handed >= h.newest || !store_) return;
  const auto [text, seq] = store_->current(key);
  hand_on(h.writer, key, text, seq, h.url);
  h.handed = seq;
}

void Pages::flush() {
  if (store_) store_->flush();
}

void Pages::close() {
  if (store_) store_->close();
}

}  // namespace sw::fw::records
