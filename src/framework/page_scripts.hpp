// The scripts placed at document start on every page, embedded at build time
// from page/*.js (where they are linted and type-checked with the front end).
#pragma once

#include <string_view>

namespace sw::fw {

// The page interface object, window.__SW__.
std::string_view page_interface_script();
// window.localStorage and window.__SW__.storage over the shell's records; runs
// after the page interface, on the program's own pages.
std::string_view storage_page_script();
// The updater plugin's window.__SW__.updater; runs after the page interface.
std::string_view updater_page_script();

}  // namespace sw::fw
