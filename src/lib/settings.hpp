// Settings of the build. Each has a production default; tests point them at
// loopback fakes through the environment variable named beside it.
#pragma once

#include <string>

namespace sw::settings {

std::string content_base_url();     // SW_CONTENT_BASE_URL
std::string update_manifest_url();  // SW_UPDATE_ENDPOINT
std::string updater_pubkey();       // SW_UPDATER_PUBKEY
std::string privacy_url();          // SW_PRIVACY_URL
std::string default_app_name();     // built in only

}  // namespace sw::settings
