// The per-user folders the program keeps its files in, found the way the
// product names them on Windows and with their XDG counterparts on Linux.
#pragma once

#include <string>
#include <string_view>

namespace sw::files {

inline constexpr std::string_view PRODUCT_FOLDER = "Scribwell";

enum class Folder {
  Settings,  // APPDATA, else $XDG_CONFIG_HOME, else ~/.config: the encrypted AI settings
  Log,       // LOCALAPPDATA, else $XDG_STATE_HOME, else ~/.local/state: debug.log
  Profile,   // LOCALAPPDATA, else $XDG_DATA_HOME, else ~/.local/share: the webview's data
};

// The product's folder inside the user's folder of that kind. The Windows
// variable counts when it is a UTF-8 text, the XDG one and HOME only when they
// are absolute; with none of them it is product in the current folder.
std::string user_folder(Folder which, std::string_view product = PRODUCT_FOLDER);

// base/name with exactly one slash between them (none after an empty base).
std::string join(std::string_view base, std::string_view name);

}  // namespace sw::files
