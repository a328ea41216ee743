// Settings of the build. The update manifest's address and the updater's key,
// the trust anchors of the updater, are CMake cache values fixed at build time.
// The others have production defaults that tests point at loopback fakes
// through the environment variable named beside each.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sw::settings {

std::string content_base_url();     // SW_CONTENT_BASE_URL
std::string update_manifest_url();  // built in (cache value SW_UPDATE_ENDPOINT)
std::string updater_pubkey();       // built in (cache value SW_UPDATER_PUBKEY)
std::string default_app_name();     // built in only
// The AI request's limit for the whole exchange (3 minutes). In scribwell-test
// SW_TEST_AI_TIME_LIMIT_MS may shorten it, so that a window test need not wait it out.
std::chrono::milliseconds ai_time_limit();

// How long a handover waits for the new version's main page to run (60 s).
// In scribwell-test SW_TEST_UPDATE_DEADLINE_MS may shorten it.
std::chrono::milliseconds update_deadline();

// True only in scribwell-test, the executable built for the test command
// (CMake option SW_TEST_VARIANT). There, and nowhere else, SW_UPDATE_ENDPOINT and
// SW_UPDATER_PUBKEY replace the two built-in values, SW_AUTOMATION=1 lets
// WebDriver drive the pages, and SW_TEST_REFUSE_EXIT makes process.exit fail
// with its text.
bool test_variant();
bool automation();
std::optional<std::string> exit_refusal();

}  // namespace sw::settings
