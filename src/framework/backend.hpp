// What a backend provides to start the application.
#pragma once

#include "framework/framework.hpp"

namespace sw::fw {

// Creates the windows from the context, calls the setup hook once after both
// exist and runs the event loop on the calling (main) thread until the program
// ends. Gives the exit code (the page's process.exit code, else 0), or why the
// application could not be built.
Result<int> run(Builder& builder, Context context);

}  // namespace sw::fw
