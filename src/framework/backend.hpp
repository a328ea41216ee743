// What a backend provides to start the application.
#pragma once

#include <string>

#include "framework.hpp"

namespace sw::fw {

struct RunResult {
  bool ok = true;
  std::string error;  // why the application could not be built
  int exit_code = 0;  // the page's process.exit code, else 0
};

// Creates the windows from the context, calls the setup hook once after both
// exist and runs the event loop on the calling (main) thread until the program ends.
RunResult run(Builder& builder, Context context);

}  // namespace sw::fw
