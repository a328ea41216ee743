// The framework's updater plugin: reads the update manifest, downloads the
// artifact it names, verifies its minisign signature and installs it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/framework.hpp"
#include "framework/net/client.hpp"
#include "framework/updater/install.hpp"

namespace sw::fw {

struct UpdaterOptions {
  // Override the configuration's updater settings (endpoints, pubkey) and version.
  std::optional<std::string> endpoint;
  std::optional<std::string> pubkey;
  std::optional<std::string> current_version;
  // The executable to replace; empty: the running one.
  std::string target;
  // Hand over to the new executable once it is staged beside the target, and
  // take part in a handover at start. Without, an update stays staged.
  bool restart = true;
  // How long a handover waits for the new version (install.hpp).
  install::Watch watch;
  // Where the private download folders are made; empty: $TMPDIR or /tmp.
  std::string temp_root;
  net::Limits limits{std::chrono::seconds(10), std::chrono::seconds(30)};
  // A longer download is refused and its partial file deleted.
  std::uint64_t max_artifact = std::uint64_t{512} << 20;
};

std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options);

// The manifest's key for this computer, e.g. "linux-x86_64".
std::string updater_platform();

}  // namespace sw::fw
