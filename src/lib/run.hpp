#pragma once

namespace sw {

// Registers the shell with the framework, builds the application context on a
// thread of its own and runs the event loop; ends the process when it is over.
void run();

}  // namespace sw
