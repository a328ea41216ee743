#pragma once

#include "framework/backend.hpp"

namespace sw {

// Registers the shell with the builder, builds the application context on a
// thread of its own and runs the event loop.
fw::Result<int> run_shell(fw::Builder& builder);

// run_shell, then ends the process with its exit code (101 for a failure).
[[noreturn]] void run();

}  // namespace sw
