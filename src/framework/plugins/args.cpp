/*
 * Looks up one argument of a plugin call and, when it cannot be used, rejects the call in a fixed
 * wording, so that a command need only return.
 */
#include "framework/plugins/args.hpp"

namespace sw::fw::plugin_args {

namespace {

std::string invalid(const std::string& command, const char* key) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: ";
}

}  // namespace

const json* arg(Invocation& call, const std::string& command, const char* key, bool required) {
  // Tested before required, so even an optional argument rejects a bytes payload.
  if (call.bytes_payload) {
    call.responder->reject(invalid(command, key) + "command " + command + " expected a value for key " + key +
                           " but the IPC call used a bytes payload");
    return nullptr;
  }
  if (call.args.is_object()) {
    // The pointer leads into call.args and holds only while those stay unchanged. A key present
    // with a null value counts as found.
    if (auto it = call.args.find(key); it != call.args.end()) return &*it;
  }
  if (required) call.responder->reject(invalid(command, key) + "command " + command + " missing required key " + key);
  return nullptr;
}

void wrong_type(Invocation& call, const std::string& command, const char* key, const char* expected) {
  call.responder->reject(invalid(command, key) + "expected " + expected);
}

}  // namespace sw::fw::plugin_args
