// The GTK application: the web context, the windows and the main loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "framework/backend.hpp"
#include "framework/framework.hpp"
#include "framework/records/pages.hpp"
#include "g_handle.hpp"
#include "gtk.protocol.hpp"
#include "gtk.window.hpp"

namespace sw::fw::gtk {

class GtkApp final : public App {
 public:
  GtkApp(Builder& builder, Context context);
  ~GtkApp() override;

  Result<int> run();

  const Context& context() const override { return context_; }
  Window* window(const std::string& label) override;
  std::vector<Window*> windows() override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  Status emit(const std::string& event, const json& payload) override;
  Status emit_to(const std::string& label, const std::string& event, const json& payload) override;
  Status exit(int code) override;
  void post(std::function<void()> fn) override { post_main(std::move(fn)); }
  Workers& workers() override { return workers_; }
  Status open_external(const std::string& uri) override;
  void render_document(RenderRequest request, RenderDone done) override;  // gtk.print.cpp
  void prepare_render() override;                                         // gtk.print.cpp
  void commit_records() override {
    if (pages_) pages_->flush();
  }

  Builder& builder() { return builder_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  bool automation() const { return automation_; }
  // "app://localhost": the origin of every page the windows load.
  std::string page_origin() const { return context_.scheme + "://localhost"; }
  // The scripts placed at document start on every page, in order.
  const std::vector<std::string>& page_scripts() const { return page_scripts_; }
  // The pages' records, open from before the first page loads until the loop has ended.
  records::Pages& pages() { return *pages_; }
  // Whether pages() is there: the records open on a worker at start.
  bool records_open() const { return pages_ != nullptr; }
  // The first page's texts, once, for the next window's first page (referenced).
  std::pair<WebKitUserScript*, std::uint64_t> take_spare_boot() { return std::exchange(spare_boot_, {nullptr, 0}); }
  // Answers a page request a window held.
  void answer_held(WebKitURISchemeRequest* request) { answer_held_(request); }
  // The main (first) window's view, for the automation session.
  WebKitWebView* main_view() const;
  // The window showing this view, if any.
  GtkWin* window_of(WebKitWebView* view);

  // Ends the program as a closed main window does.
  void end_politely();
  // Called by a window once GTK has destroyed it.
  void window_destroyed(GtkWin& win);
  // Tells the plugins how the main window's page fares, each state once.
  void tell_main_page(PageState state);

 private:
  // persistent false: nothing of the pages outlives the run.
  bool create_web_context(bool persistent, std::string& error);
  void load_pages();
  void quit();
  void post_or_run(std::function<void()> fn);
  // Opens the records (on any thread); take_records then serves the pages from them.
  records::Opened open_records(const std::string& profile, const Status& claimed) const;
  void take_records(records::Opened opened);
  // Takes the records the worker opened, once, and places the first page's texts.
  void records_opened();

  Builder& builder_;
  Context context_;
  g_ptr<WebKitWebContext> web_context_;
  std::vector<std::unique_ptr<GtkWin>> windows_;
  std::vector<std::string> page_scripts_;
  std::unique_ptr<records::Pages> pages_;
  OwnAssets own_assets_;
  Hold hold_;
  AnswerHeld answer_held_;
  struct Opening {
    records::Opened opened;
    records::Script boot;
    std::uint64_t seq = 0;
  };
  std::future<Opening> opening_;
  std::pair<WebKitUserScript*, std::uint64_t> spare_boot_{nullptr, 0};
  bool automation_ = false;
  bool quitting_ = false;
  bool loop_running_ = false;
  int exit_code_ = 0;
  guint load_timer_ = 0;
  bool told_running_ = false;
  bool told_failed_ = false;
  Workers workers_;
};

}  // namespace sw::fw::gtk
