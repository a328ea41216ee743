// The packed page assets as the build step emits them (tools/pack-assets.mjs).
#pragma once

#include <cstddef>

namespace sw::asset_data {

struct Entry {
  const char* key;
  std::size_t offset;  // into blob()
  std::size_t packed_size;
  std::size_t size;  // decompressed
};

struct PageHashes {
  const char* key;
  const char* const* hashes;
  std::size_t count;
};

const unsigned char* blob();
extern const Entry entries[];
extern const std::size_t entry_count;
extern const char* const script_hashes[];
extern const std::size_t script_hash_count;
extern const PageHashes page_hashes[];
extern const std::size_t page_hash_count;
extern const char policy[];

}  // namespace sw::asset_data
