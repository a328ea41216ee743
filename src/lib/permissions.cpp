/*
 * Turns a fixed grant of permission names into a table of plugin commands and answers whether a
 * page may run one. Manifests list the plugins' commands and default sets; build_permission_table
 * resolves the granted names against them into keys such as "plugin:window|hide", and allows looks
 * a key up together with the caller's window, webview and origin. A name that no manifest knows
 * throws while the table is built, so a misspelt grant shows up there and not later as a refused
 * call.
 */
#include "lib/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <stdexcept>

namespace sw {

namespace {

using Names = std::vector<std::string>;

// Identifiers have hyphens where commands have underscores: "set_focus" becomes "allow-set-focus".
// resolve finds a command by running it through this same conversion, so both sides keep one
// spelling rule.
Names allow_all(const Names& commands) {
  Names out;
  for (std::string c : commands) {
    std::replace(c.begin(), c.end(), '_', '-');
    out.push_back("allow-" + c);
  }
  return out;
}

Names concat(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The window commands the pages get only through the explicit grant, not its default set.
const Names WINDOW_EXPLICIT = {
    "hide", "show", "set_focus", "set_position", "set_always_on_top", "set_skip_taskbar", "unminimize"};

// This is the default set of core:window, which core:default includes: a name added here is
// granted to the pages at once.
const Names WINDOW_DEFAULT = {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                              "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                              "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                              "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                              "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                              "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                              "scale_factor",       "scene_identifier",   "theme",           "title"};

// Both lists become known commands, but only defaults enter the default set. A command in others,
// such as "app_hide", can be resolved yet stays refused until the grant names it.
PermissionManifest manifest(std::string key, std::string plugin, Names defaults, const Names& others = {}) {
  PermissionManifest m;
  m.key = std::move(key);
  m.plugin = std::move(plugin);
  m.commands = concat(defaults, others);
  m.default_set = allow_all(defaults);
  return m;
}

// The application's grant: to the two windows, local pages only.
const Names GRANT = {
    "core:default",
    "core:window:allow-hide",
    "core:window:allow-show",
    "core:window:allow-set-focus",
    "core:window:allow-set-position",
    "core:window:allow-set-always-on-top",
    "core:window:allow-set-skip-taskbar",
    "core:window:allow-unminimize",
    "updater:allow-check",
    "updater:allow-download-and-install",
    "core:event:allow-emit",
    "core:event:allow-listen",
    "core:window:allow-is-minimized",
};
// Window labels, which allows reads as glob patterns; without a wildcard they match only
// themselves.
const Names GRANT_WINDOWS = {"floating", "main"};

// The updater is not part of core:default, so its commands come from the grant's own two updater
// references. "download" and "install" are known to its manifest but not granted.
const Names CORE_DEFAULT = {"core:path:default",      "core:event:default", "core:window:default",
                            "core:webview:default",   "core:app:default",   "core:image:default",
                            "core:resources:default", "core:menu:default",  "core:tray:default"};

// The pointer leads into the static list of permission_manifests and stays valid; an unknown key
// gives null.
const PermissionManifest* find_manifest(const std::string& key) {
  for (const auto& m : permission_manifests()) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

// The commands a permission reference ("core:window:allow-hide", "core:default") allows, as keys.
void resolve(const std::string& ref, Names& out) {
  // Handled before the split below, because "core" alone is no manifest key and would throw.
  if (ref == "core:default") {
    for (const auto& r : CORE_DEFAULT) resolve(r, out);
    return;
  }
  // The last colon is the divider, since keys can hold colons themselves: "core:window:allow-hide"
  // splits into "core:window" and "allow-hide".
  const auto colon = ref.rfind(':');
  const PermissionManifest* m = colon == std::string::npos ? nullptr : find_manifest(ref.substr(0, colon));
  if (m == nullptr) throw std::logic_error("unknown permission " + ref);
  const std::string id = ref.substr(colon + 1);
  if (id == "default") {
    // The default identifiers go through resolve again and end in the command loop below, so
    // "core:event:default" adds four keys, from "plugin:event|emit" to "plugin:event|unlisten".
    for (const auto& p : m->default_set) resolve(m->key + ":" + p, out);
    return;
  }
  for (const auto& c : m->commands) {
    if (allow_all({c}).front() == id) {
      out.push_back("plugin:" + m->plugin + "|" + c);
      return;
    }
  }
  throw std::logic_error("unknown permission " + ref);
}

// Without flags a star also matches slashes and a leading period. An error from fnmatch counts as
// no match, so a malformed pattern grants nothing.
bool glob_match(const std::string& pattern, const std::string& text) {
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

// Built at the first call and kept until the program ends, so references and pointers into it may
// be held.
const std::vector<PermissionManifest>& permission_manifests() {
  static const std::vector<PermissionManifest> all = [] {
    std::vector<PermissionManifest> v;
    v.push_back(manifest("core:app", "app",
                         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                          "supports_multiple_windows", "toolkit_version", "version"},
                         {"default_window_icon", "app_hide", "app_show"}));
    v.push_back(manifest("core:event", "event", {"emit", "emit_to", "listen", "unlisten"}));
    v.push_back(manifest("core:image", "image", {"from_bytes", "from_path", "new", "rgba", "size"}));
    v.push_back(manifest("core:menu", "menu",
                         {"append",
                          "create_default",
                          "get",
                          "insert",
                          "is_checked",
                          "is_enabled",
                          "items",
                          "new",
                          "popup",
                          "prepend",
                          "remove",
                          "remove_at",
                          "set_accelerator",
                          "set_as_app_menu",
                          "set_as_help_menu_for_nsapp",
                          "set_as_window_menu",
                          "set_as_windows_menu_for_nsapp",
                          "set_checked",
                          "set_enabled",
                          "set_icon",
                          "set_text",
                          "text"}));
    v.push_back(manifest(
        "core:path", "path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}));
    v.push_back(manifest("core:resources", "resources", {"close"}));
    v.push_back(manifest(
        "core:tray", "tray",
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}));
    v.push_back(manifest("core:webview", "webview",
                         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
                         {"create_webview_window"}));
    v.push_back(manifest("core:window", "window", WINDOW_DEFAULT,
                         concat(WINDOW_EXPLICIT, {"set_size", "close", "minimize", "start_dragging"})));
    v.push_back(manifest("updater", "updater", {"check", "download", "install", "download_and_install"}));
    return v;
  }();
  return all;
}

CommandPermissionTable build_permission_table() {
  CommandPermissionTable table;
  for (const auto& ref : GRANT) {
    Names keys;
    resolve(ref, keys);
    // A command reached twice gets two equal grants, as "emit" does through core:default and its
    // own reference. That is harmless, because allows needs only one that matches. The webview
    // patterns stay empty, so these grants are decided by the window label.
    for (const auto& key : keys) table.allowed[key].push_back(CommandGrant{true, GRANT_WINDOWS, {}});
  }
  return table;
}

bool CommandPermissionTable::allows(const std::string& command, const std::string& window_label,
                                    const std::string& webview_label, bool local_origin) const {
  // The application's own commands have no "plugin:" prefix and, while check_app_commands is off,
  // depend on the origin alone; the table is not asked.
  if (!command.starts_with("plugin:") && !check_app_commands) return local_origin;
  // A denied key wins over any grant: only its presence counts, not the windows or origin listed
  // with it.
  if (denied.contains(command)) return false;
  const auto it = allowed.find(command);
  if (it == allowed.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const CommandGrant& g) {
    // The origin kind must be equal, so a local grant does not cover a remote page even in the
    // window "main".
    if (g.local_origin != local_origin) return false;
    const auto matches = [](const Names& patterns, const std::string& label) {
      return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return glob_match(p, label); });
    };
    // One matching label is enough. For "plugin:window|hide" from a local page in "main", the
    // webview list is empty and the window list decides: allowed.
    return matches(g.webview_patterns, webview_label) || matches(g.window_patterns, window_label);
  });
}

}  // namespace sw
