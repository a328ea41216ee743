// The encrypted AI settings file and its three commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "crypto_store/key.hpp"
#include "crypto_store/store.hpp"
#include "lib/commands.hpp"

namespace {

namespace fs = std::filesystem;
namespace cs = sw::crypto_store;
using nlohmann::json;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class AiConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "sw-aicfg-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    setenv("APPDATA", (root_ / "roaming").c_str(), 1);
    unsetenv("SW_AI_CONFIG_KEY");
  }
  void TearDown() override {
    fs::remove_all(root_);
    unsetenv("APPDATA");
    unsetenv("SW_AI_CONFIG_KEY");
  }
  fs::path file() const { return root_ / "roaming" / "Scribwell" / "ai_config.enc"; }
  // A file as this computer would write it for the given text.
  std::string sealed(const std::string& text, const std::string& machine = cs::machine_id()) const {
    return cs::encrypt(text, cs::derive_file_key(machine, cs::key_material())).value();
  }
  fs::path root_;
};

TEST_F(AiConfig, SavesReadsAndDeletes) {
  EXPECT_EQ(sw::get_encrypted_ai_config().dump(), R"({"found":false})");
  EXPECT_EQ(
      sw::set_encrypted_ai_config(
          {.endpoint = "https://api.deepseek.com/v1/chat/completions", .api_key = "sk-1", .model = "deepseek-chat"})
          .dump(),
      R"({"success":true})");
  EXPECT_EQ(
      sw::get_encrypted_ai_config().dump(),
      R"({"api_key":"sk-1","endpoint":"https://api.deepseek.com/v1/chat/completions","found":true,"model":"deepseek-chat"})");
  const std::string text =
      R"({"endpoint":"https://api.deepseek.com/v1/chat/completions","api_key":"sk-1","model":"deepseek-chat"})";
  const auto plain = cs::decrypt(read_bytes(file()), cs::derive_file_key());
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(*plain, text);
  EXPECT_EQ(fs::file_size(file()), text.size() + 28);
  const std::string first = read_bytes(file());
  ASSERT_EQ(sw::set_encrypted_ai_config({.endpoint = "https://api.deepseek.com/v1/chat/completions",
                                         .api_key = "sk-1",
                                         .model = "deepseek-chat"})["success"],
            true);
  EXPECT_NE(read_bytes(file()), first);  // a new nonce each time
  EXPECT_EQ(sw::get_encrypted_ai_config()["found"], true);

  EXPECT_EQ(sw::delete_encrypted_ai_config().dump(), R"({"success":true})");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(sw::delete_encrypted_ai_config().dump(), R"({"success":true})");
  EXPECT_EQ(sw::get_encrypted_ai_config().dump(), R"({"found":false})");
}

TEST_F(AiConfig, EmptyTextsAreStoredToo) {
  ASSERT_EQ(sw::set_encrypted_ai_config({.endpoint = "", .api_key = "", .model = ""})["success"], true);
  EXPECT_EQ(sw::get_encrypted_ai_config().dump(), R"({"api_key":"","endpoint":"","found":true,"model":""})");
  EXPECT_EQ(fs::file_size(file()), std::string(R"({"endpoint":"","api_key":"","model":""})").size() + 28);
}

TEST_F(AiConfig, PrivateFolderAndFileNoLeftovers) {
  ASSERT_EQ(sw::set_encrypted_ai_config({.endpoint = "e", .api_key = "k", .model = "m"})["success"], true);
  struct stat st {};
  ASSERT_EQ(stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file().parent_path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"ai_config.enc"});
}

TEST_F(AiConfig, BrokenFilesReadAsAbsentAndStayUntouched) {
  const std::string good = sealed(R"({"endpoint":"e","api_key":"k","model":"m"})");
  auto flipped = [&](std::size_t at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x01);
    return b;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0 bytes", ""},
      {"12 bytes", good.substr(0, 12)},
      {"13 bytes", good.substr(0, 13)},
      {"27 bytes", good.substr(0, 27)},
      {"cut by one", good.substr(0, good.size() - 1)},
      {"nonce", flipped(0)},
      {"ciphertext", flipped(12)},
      {"tag", flipped(good.size() - 1)},
      {"another computer", sealed(R"({"endpoint":"e","api_key":"k","model":"m"})", "another-machine-id")},
      {"no model", sealed(R"({"endpoint":"e","api_key":"k"})")},
      {"model not a text", sealed(R"({"endpoint":"e","api_key":"k","model":3})")},
      {"key given twice", sealed(R"({"endpoint":"e","api_key":"k","model":"m","api_key":"k2"})")},
      {"not JSON", sealed("endpoint=e")},
      {"a list", sealed(R"(["e","k","m"])")},
      {"not UTF-8", sealed("{\"endpoint\":\"\xff\",\"api_key\":\"k\",\"model\":\"m\"}")},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    write_bytes(file(), bytes);
    EXPECT_EQ(sw::get_encrypted_ai_config().dump(), R"({"found":false})");
    EXPECT_EQ(read_bytes(file()), bytes);
  }
  // A stored text is strict UTF-8: no overlong form, surrogate or code point above U+10FFFF.
  const cs::Key key = cs::derive_file_key();
  for (const std::string text :
       {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80"})
    EXPECT_FALSE(cs::decrypt(sealed("x" + text), key)) << text.size();
  const auto four_bytes = cs::decrypt(sealed("周\xf4\x8f\xbf\xbf"), key);
  ASSERT_TRUE(four_bytes) << four_bytes.error().message;
  EXPECT_EQ(*four_bytes, "周\xf4\x8f\xbf\xbf");

  write_bytes(file(), sealed(R"({"model":"m","extra":{"model":1,"model":2},"api_key":"k","endpoint":"e"})"));
  EXPECT_EQ(sw::get_encrypted_ai_config().dump(), R"({"api_key":"k","endpoint":"e","found":true,"model":"m"})");
}

TEST_F(AiConfig, AFailedSaveKeepsTheOldFile) {
  ASSERT_EQ(sw::set_encrypted_ai_config({.endpoint = "e", .api_key = "k", .model = "m"})["success"], true);
  const std::string before = read_bytes(file());
  // A folder where the file should go cannot be replaced by a rename.
  const fs::path blocked = root_ / "blocked";
  setenv("APPDATA", blocked.c_str(), 1);
  fs::create_directories(blocked / "Scribwell" / "ai_config.enc" / "inside");
  const json failed = sw::set_encrypted_ai_config({.endpoint = "e2", .api_key = "k2", .model = "m2"});
  EXPECT_EQ(failed["success"], false);
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("Write error: ")) << failed.dump();
  EXPECT_EQ(failed.dump().find("\"error\""), 1u);
  EXPECT_TRUE(fs::exists(blocked / "Scribwell" / "ai_config.enc" / "inside"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(blocked / "Scribwell")) ++entries;
  EXPECT_EQ(entries, 1u);

  // The product folder's place is taken by a file.
  const fs::path taken = root_ / "taken";
  write_bytes(taken / "Scribwell", "x");
  setenv("APPDATA", taken.c_str(), 1);
  const json no_dir = sw::set_encrypted_ai_config({.endpoint = "e", .api_key = "k", .model = "m"});
  EXPECT_TRUE(no_dir["error"].get<std::string>().starts_with("Create dir error: ")) << no_dir.dump();

  setenv("APPDATA", (root_ / "roaming").c_str(), 1);
  EXPECT_EQ(read_bytes(file()), before);
}

TEST_F(AiConfig, KeyMaterialIsASetting) {
  ASSERT_EQ(sw::set_encrypted_ai_config({.endpoint = "e", .api_key = "k", .model = "m"})["success"], true);
  setenv("SW_AI_CONFIG_KEY", std::string(64, 'a').c_str(), 1);
  EXPECT_EQ(sw::get_encrypted_ai_config()["found"], false);
  ASSERT_EQ(sw::set_encrypted_ai_config({.endpoint = "e", .api_key = "k", .model = "m"})["success"], true);
  EXPECT_EQ(sw::get_encrypted_ai_config()["found"], true);
  unsetenv("SW_AI_CONFIG_KEY");
  EXPECT_EQ(sw::get_encrypted_ai_config()["found"], false);

  const cs::Key built_in = cs::key_material();
  cs::Key all_a;
  all_a.fill(0xaa);
  const std::pair<std::string, cs::Key> settings[] = {
      {std::string(64, 'a'), all_a},
      {std::string(64, 'A'), all_a},
      {"not hex", built_in},
      {std::string(63, 'a') + "g", built_in},
      {std::string(62, 'a'), built_in},
      {std::string(66, 'a'), built_in},
      {"", built_in},
  };
  for (const auto& [value, key] : settings) {
    setenv("SW_AI_CONFIG_KEY", value.c_str(), 1);
    EXPECT_EQ(cs::key_material(), key) << value;
  }
}

TEST_F(AiConfig, TheFileIsInTheSettingsFolder) {
  EXPECT_EQ(cs::settings_file("ai_config.enc"), file().string());
  EXPECT_EQ(cs::machine_id(), cs::machine_id());
  EXPECT_FALSE(cs::machine_id().empty());
}

}  // namespace
