/*
 * Builds a test tree from a plan, with names, places, sizes and contents drawn from generators
 * that start from the plan's seed. make_folder() draws a weight for each file, shares the planned
 * bytes out by weight, then writes each file with contents made from a seed of its own. The order
 * of the draws is part of the result: one more or one fewer changes the files after it.
 */
#include "campaign/folder_maker.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "campaign/seeded_random.h"

namespace campaign {
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> k_folders = {"", "docs", "docs/deep", ".config", "photos 2024", "données", "a/b/c"};

void write_whole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::string text_bytes(std::uint64_t size, std::uint64_t random_seed) {
  static const std::vector<std::string> k_words = {
      "backup", "archive", "server", "le",    "la", "données", "rapport",   "trimestre", "figures", "config",
      "value",  "=",       "true",   "false", "#",  "1024",    "quarterly", "notes",     "été",     "ligne"};
  SeededRandom random(random_seed);
  std::string text;
  // The last word and its separator overshoot by nine bytes at most, so the text never has to be
  // reallocated.
  text.reserve(size + 16);
  while (text.size() < size) {
    text += k_words[random.below(k_words.size())];
    text += random.chance(0.1) ? "\n" : " ";
  }
  // Cut to the exact size, which may fall inside a word or inside a two-byte letter such as "é".
  text.resize(size);
  return text;
}

std::string random_bytes(std::uint64_t size, std::uint64_t random_seed) {
  SeededRandom random(random_seed);
  std::string bytes(size, '\0');
  // Each draw gives eight bytes, lowest first, whatever the machine's byte order. For a size of
  // 10, the second draw gives only two.
  for (std::uint64_t at = 0; at < size; at += 8) {
    const std::uint64_t word = random.next();
    for (std::uint64_t i = 0; i < 8 && at + i < size; ++i) bytes[at + i] = static_cast<char>(word >> (8 * i));
  }
  return bytes;
}

void make_folder(const std::string& folder, const FolderPlan& plan) {
  SeededRandom random(plan.seed);
  for (const std::string& sub : k_folders) fs::create_directories(fs::path(folder) / sub);
  fs::create_directories(fs::path(folder) / "empty folder");
  std::vector<std::uint64_t> weights;
  std::uint64_t total = 0;
  for (unsigned i = 0; i < plan.files; ++i) total += weights.emplace_back(random.log_uniform(1, 4096));
  for (unsigned i = 0; i < plan.files; ++i) {
    // Rounded down, so the files may add up to slightly less than planned: 100 bytes over weights
    // 1 and 2 give 33 and 66. The product has to fit in 64 bits. With no files, total is 0 but
    // this isn't reached.
    const std::uint64_t size = plan.bytes * weights[i] / total;
    const std::string& sub = k_folders[random.below(k_folders.size())];
    const std::string name = (random.chance(0.15) ? "." : "") + std::string(random.chance(0.2) ? "file " : "file-") +
                             std::to_string(i) + (random.chance(0.5) ? ".txt" : ".bin");
    const std::uint64_t kind = random.below(100);
    // Drawn even for a file of zeros, which doesn't use it, so that the kind of one file doesn't
    // shift the draws of the next.
    const std::uint64_t content_seed = random.next();
    // With text_percent at 40, draws 0 to 39 give text, 40 to 96 random bytes and 97 to 99 zeros.
    std::string bytes = kind < plan.text_percent ? text_bytes(size, content_seed)
                        : kind < 97              ? random_bytes(size, content_seed)
                                                 : std::string(size, '\0');
    write_whole(fs::path(folder) / sub / name, bytes);
  }
  write_whole(fs::path(folder) / "empty", "");
  fs::create_symlink("docs/../empty", fs::path(folder) / "link to empty");
  // Readable by the server's account.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_symlink()) fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  // The iterator above visits what is in the folder but not the folder itself.
  fs::permissions(folder, fs::perms(0755));
}

// For 3,000,000 bytes, half of them text, in 10 files: 1,500,000 + 500,000 + 512 * 20 = 2,010,240.
// Files of zeros are counted as if they didn't shrink.
std::uint64_t expected_archive_size(const FolderPlan& plan) {
  const std::uint64_t text = plan.bytes * plan.text_percent / 100;
  return plan.bytes - text + text / 3 + 512 * (plan.files + 10);
}

}  // namespace campaign
