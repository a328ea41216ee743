/*
 * Turns stored AI settings into JSON replies: loading reports whether a configuration was found,
 * saving reports success or the store's error message, and deletion answers with a fixed success
 * reply.
 */
#include "crypto_store/store.hpp"
#include "lib/commands.hpp"
#include "lib/log.hpp"

namespace sw {

json get_encrypted_ai_config() {
  const auto loaded = crypto_store::load_ai_config();
  if (!loaded)
    debug_log("get_encrypted_ai_config: " + std::string(crypto_store::AI_CONFIG_FILE) +
              " unreadable: " + loaded.error().message);
  // A failed load and a load that holds no configuration give the same reply; only the first is
  // logged.
  if (!loaded || !*loaded) return {{"found", false}};
  const crypto_store::AIConfig& config = **loaded;
  return {{"api_key", config.api_key}, {"endpoint", config.endpoint}, {"found", true}, {"model", config.model}};
}

json set_encrypted_ai_config(const AiConfigArgs& args) {
  const crypto_store::AIConfig config{.endpoint = args.endpoint, .api_key = args.api_key, .model = args.model};
  if (const auto saved = crypto_store::save_ai_config(config); !saved.ok())
    return {{"error", saved.error().message}, {"success", false}};
  return {{"success", true}};
}

json delete_encrypted_ai_config() {
  crypto_store::delete_ai_config();
  return {{"success", true}};
}

}  // namespace sw
