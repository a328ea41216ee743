// The web view of one window: settings, page scripts, bridge and page address.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "framework/framework.hpp"

namespace sw::fw::gtk {

class GtkApp;
class GtkWin;

// A new view with its own user content manager (a script message does not say
// which view sent it), or nullptr with the reason in error.
WebKitWebView* create_web_view(GtkApp& app, GtkWin& win, const WindowDesc& desc, WebKitWebView* related,
                               std::string& error);

// A document-start script of the top frame, for the program's own pages only (referenced).
WebKitUserScript* new_page_script(const std::string& origin, const char* source);

// Calls done once, when the next load's first frame is on screen (or the load
// failed), with the page's clock at that frame in ms since the epoch, and
// whether the page's script drew it (false: the load failed).
void after_first_paint(WebKitWebView* view, std::function<void(double at, bool painted)> done);

// Loads a page of the page protocol ("index.html", "/index.html?mode=floating").
void load_page(WebKitWebView* view, const std::string& origin, const std::string& url);

// The origin "scheme://host[:port]" of an address, or "" when it has none.
std::string origin_of(const char* uri);

}  // namespace sw::fw::gtk
