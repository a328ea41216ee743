/*
 * Works out the per-user folder for settings, logs or profile data from environment variables. The
 * candidates are tried in a fixed order and the first acceptable one wins, read anew at each call.
 * The result is only a composed path: nothing here checks or creates it on disk.
 */
#include "files/folders.hpp"

#include <cstdlib>

#include "files/text.hpp"

namespace sw::files {

namespace {

struct Lookup {
  const char* windows;  // the variable the product reads on Windows
  const char* xdg;
  const char* under_home;
};

Lookup lookup_of(Folder which) {
  switch (which) {
    case Folder::Settings: return {"APPDATA", "XDG_CONFIG_HOME", ".config"};
    case Folder::Log: return {"LOCALAPPDATA", "XDG_STATE_HOME", ".local/state"};
    case Folder::Profile: break;
  }
  return {"LOCALAPPDATA", "XDG_DATA_HOME", ".local/share"};
}

bool absolute(const char* v) { return v != nullptr && v[0] == '/'; }

}  // namespace

std::string user_folder(Folder which, std::string_view product) {
  const Lookup l = lookup_of(which);
  if (const char* v = std::getenv(l.windows); v != nullptr && *v != '\0' && is_valid_utf8(v)) return join(v, product);
  if (const char* v = std::getenv(l.xdg); absolute(v)) return join(v, product);
  // Only HOME needs the extra step, as the other variables name the base itself: HOME=/home/u
  // gives "/home/u/.local/state/Scribwell" for the log.
  if (const char* v = std::getenv("HOME"); absolute(v)) return join(join(v, l.under_home), product);
  return join(".", product);
}

std::string join(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += name;
  return out;
}

}  // namespace sw::files
