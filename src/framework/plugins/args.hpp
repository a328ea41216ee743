// Reading a plugin command's arguments and answering it, in the bridge's words.
#pragma once

#include <string>

#include "framework/framework.hpp"

namespace sw::fw::plugin_args {

// The argument under key, or nullptr. A bytes payload, or a required key that
// is missing, rejects the call.
const json* arg(Invocation& call, const std::string& command, const char* key, bool required);

// Rejects the call: the argument under key is not what the command expected.
void wrong_type(Invocation& call, const std::string& command, const char* key, const char* expected);

}  // namespace sw::fw::plugin_args
