// The table of the application commands that the dispatcher serves.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/framework.hpp"
#include "framework/result.hpp"
#include "lib/refusal.hpp"

namespace sw {

// Reads a call's arguments in order and remembers the first failure, which
// rejects the call before its body runs.
class CommandArgs {
 public:
  explicit CommandArgs(const fw::Invocation& call) : call_(call) {}

  std::string required(const char* key);
  std::optional<std::string> optional(const char* key);
  const fw::Status& status() const { return status_; }

 private:
  const nlohmann::json* lookup(const char* key);
  void fail(const char* key, const std::string& reason);

  const fw::Invocation& call_;
  fw::Status status_;
};

// What a command does once its arguments are read; a refusal rejects the call.
using CommandBody = std::function<fw::Result<nlohmann::json, Refusal>(fw::App&)>;

// A body that starts its work on the main thread and hands the answer over
// once a callback of the main loop has it, never waiting in between.
using CommandAnswer = std::function<void(fw::Result<nlohmann::json>)>;
using CallbackBody = std::function<void(fw::App&, CommandAnswer)>;

struct Command {
  std::string_view name;
  // The body runs on a worker and the answer comes on the main thread, so that
  // the windows keep painting while it waits on the network.
  bool answers_later = false;
  CommandBody (*read)(CommandArgs& args);
  // Set instead of read for a body that answers from the main loop's callbacks.
  CallbackBody (*read_callback)(CommandArgs& args) = nullptr;
};

std::span<const Command> command_table();

}  // namespace sw
