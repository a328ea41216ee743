// The framework plugin commands the pages may call, and the check the framework runs.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sw {

struct CommandGrant {
  bool local_origin = true;                  // pages served from the embedded assets
  std::vector<std::string> window_patterns;  // glob patterns, sorted, no repeats
  std::vector<std::string> webview_patterns;
};

struct CommandPermissionTable {
  std::map<std::string, std::vector<CommandGrant>> allowed;  // "plugin:<plugin>|<command>"
  std::map<std::string, std::vector<CommandGrant>> denied;
  bool check_app_commands = false;

  // Whether a page of this window and webview, of this origin kind, may run the plugin command.
  bool allows(const std::string& command, const std::string& window_label, const std::string& webview_label,
              bool local_origin) const;
};

// A plugin's permission manifest: its commands and its `default` set.
struct PermissionManifest {
  std::string key;     // "core:window", "updater"
  std::string plugin;  // the plugin name in command keys: "window", "updater"
  std::vector<std::string> commands;
  std::vector<std::string> default_set;  // permission identifiers, e.g. "allow-hide"
};

const std::vector<PermissionManifest>& permission_manifests();

// Resolves the application's grant against the manifests.
CommandPermissionTable build_permission_table();

}  // namespace sw
