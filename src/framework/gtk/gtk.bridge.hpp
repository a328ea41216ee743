// The command bridge: page messages in, answers out.
#pragma once

#include <webkit2/webkit2.h>

namespace sw::fw::gtk {

class GtkApp;
class GtkWin;

// Registers the "ipc" handler on a view's content manager; false when WebKit refuses.
bool connect_bridge(GtkApp& app, GtkWin& win, WebKitUserContentManager* ucm);

}  // namespace sw::fw::gtk
