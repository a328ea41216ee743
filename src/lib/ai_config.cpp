#include "crypto_store/store.hpp"
#include "lib/commands.hpp"
#include "lib/log.hpp"

namespace sw {

json get_encrypted_ai_config() {
  std::string unreadable;
  const auto config = crypto_store::load_ai_config(&unreadable);
  if (!unreadable.empty())
    debug_log("get_encrypted_ai_config: " + std::string(crypto_store::AI_CONFIG_FILE) + " unreadable: " + unreadable);
  if (!config) return {{"found", false}};
  return {{"api_key", config->api_key}, {"endpoint", config->endpoint}, {"found", true}, {"model", config->model}};
}

json set_encrypted_ai_config(const std::string& endpoint, const std::string& api_key, const std::string& model) {
  if (const auto failed = crypto_store::save_ai_config({endpoint, api_key, model}))
    return {{"error", failed->message}, {"success", false}};
  return {{"success", true}};
}

json delete_encrypted_ai_config() {
  crypto_store::delete_ai_config();
  return {{"success", true}};
}

}  // namespace sw
