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

// AI report.
fw::Result<std::string> ai_summarize(const std::string& data, const std::string& template_id,
                                     const std::string& endpoint, const std::string& api_key, const std::string& model,
                                     const std::optional<std::string>& system_prompt,
                                     const std::optional<std::string>& user_content);
json get_encrypted_ai_config();
json set_encrypted_ai_config(const std::string& endpoint, const std::string& api_key, const std::string& model);
json delete_encrypted_ai_config();

// Updates and announcements. init_check makes its two requests side by side on the workers.
json init_check(fw::Workers& workers);
json get_changelog(const std::string& version);
json get_push_message();
json check_content_update();

// Serves one application command; false for a name that is not in the table.
bool dispatch_command(fw::App& app, fw::Invocation& call);

}  // namespace sw
