// The bodies of the application commands that the dispatcher calls.
// Window commands run on the main thread; the network commands are plain
// blocking functions that the dispatcher runs on a worker.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app_version.hpp"
#include "framework/framework.hpp"
#include "framework/result.hpp"
#include "lib/refusal.hpp"

namespace sw {

using json = nlohmann::json;

// Quick entry: the floating window and the main-window watcher.
void expand_floating(fw::App& app);
void collapse_floating(fw::App& app);
void hide_floating(fw::App& app);
void open_quick_entry(fw::App& app);
void submit_from_floating(fw::App& app);
void show_floating_ball(fw::App& app);
void hide_floating_ball(fw::App& app);
void on_main_window_event(fw::App& app, const fw::WindowEvent& event);
void setup_hook(fw::App& app);

// Links. Only http and https addresses reach the system opener; a failure is logged.
void open_url(fw::App& app, const std::string& url);

// APP_VERSION, the version in package.json.
std::string get_app_version();

// Leads a body's arguments so that only designated initialisers build them: a
// list in order would have to begin with this, so two texts that change places
// do not compile.
struct ByName {
  explicit ByName() = default;
};

// AI report.
struct SummarizeArgs {
  [[no_unique_address]] ByName by_name{};
  std::string data;
  std::string template_id;
  std::string endpoint;
  std::string api_key;
  std::string model;
  std::optional<std::string> system_prompt{};
  std::optional<std::string> user_content{};
};
struct AiConfigArgs {
  [[no_unique_address]] ByName by_name{};
  std::string endpoint;
  std::string api_key;
  std::string model;
};
fw::Result<std::string, Refusal> ai_summarize(const SummarizeArgs& args);
json get_encrypted_ai_config();
json set_encrypted_ai_config(const AiConfigArgs& args);
json delete_encrypted_ai_config();

// Updates and announcements. init_check makes its two requests side by side on the workers.
json init_check(fw::Workers& workers);
json get_changelog(const std::string& version);
json get_push_message();
json check_content_update();

// Serves one application command; false for a name that is not in the table.
bool dispatch_command(fw::App& app, fw::Invocation& call);

}  // namespace sw
