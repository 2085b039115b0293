// libFuzzer target for rclone's JSON as the off-site step reads it: whatever
// the bytes, each reader gives a value or an RcloneOutputError, never another
// exception or a crash; a listing read has only files' names, each as
// rclone wrote it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/rclone_listing.h"

namespace {

template <typename Read>
void read_or_refuse(Read read) {
  try {
    read();
  } catch (const remote_backup::RcloneOutputError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  read_or_refuse([&] {
    for (const std::string& name : remote_backup::listed_file_names(text))
      if (text.find('"') == std::string_view::npos && !name.empty()) std::abort();  // a name comes from a string
  });
  read_or_refuse([&] { remote_backup::listed_object_facts(text); });
  read_or_refuse([&] { remote_backup::remote_hash_types(text); });
  return 0;
}
