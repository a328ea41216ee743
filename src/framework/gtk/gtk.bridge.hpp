// The command bridge: page messages in, answers out.
#pragma once

#include <webkit2/webkit2.h>

namespace sw::fw::gtk {

class GtkApp;
class GtkWin;

// Registers the "ipc" handler on a view's content manager; false when WebKit refuses.
bool connect_bridge(GtkApp& app, GtkWin& win, WebKitUserContentManager* ucm);

// Registers the "storage" handler, the pages' writes to the records, beside it.
bool connect_storage(GtkApp& app, GtkWin& win, WebKitUserContentManager* ucm);

}  // namespace sw::fw::gtk
