/*
 * A worker thread replaces, adds or removes one file at a time and records the outcome in
 * history_, which the constructor starts with a snapshot of the untouched folder. The seed settles
 * which changes are made, while timing settles how many. history_, files_ and changes_ have no
 * lock, so they may be read only before start() or after stop() has joined the worker.
 */
#include "campaign/folder_changer.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "campaign/folder_maker.h"
#include "campaign/seeded_random.h"

namespace campaign {
namespace fs = std::filesystem;

FolderChanger::FolderChanger(std::string folder, std::string stash, std::uint64_t seed)
    : folder_(std::move(folder)), stash_(std::move(stash)), seed_(seed) {
  history_.before = snapshot_of(folder_);
  for (const auto& [path, entry] : history_.before)
    if (entry.kind == Entry::Kind::file) files_.push_back(path);
}

FolderChanger::~FolderChanger() {
  stop();
}

void FolderChanger::start() {
  worker_ = std::thread([this] {
    SeededRandom random(seed_);
    while (!stopping_) {
      change_once(random.next());
      // A few changes per millisecond at most: tar keeps reading.
      std::this_thread::sleep_for(std::chrono::microseconds(300 + random.below(2000)));
    }
  });
}

void FolderChanger::stop() {
  // Never cleared, so a changer that has been stopped can't be started again.
  stopping_ = true;
  if (worker_.joinable()) worker_.join();
}

void FolderChanger::note(const std::string& path, std::optional<Entry> state) {
  auto& states = history_.changes[path];
  // The first change to a path also records its state before it, which tar may have read: a new
  // file gets {absent, file}, a removed one {file, absent}.
  if (states.empty()) {
    const auto before = history_.before.find(path);
    states.push_back(before == history_.before.end() ? std::nullopt : std::optional<Entry>(before->second));
  }
  states.push_back(std::move(state));
}

void FolderChanger::change_once(std::uint64_t draw) {
  SeededRandom random(draw);
  // 0 replaces, 1 adds, 2 removes; with no files left, each of them adds.
  const std::uint64_t what = random.below(3);
  if (what == 2 && !files_.empty()) {
    const std::size_t index = random.below(files_.size());
    const std::string path = files_[index];
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
    fs::remove(fs::path(folder_) / path);
    note(path, std::nullopt);
  } else {
    const bool replace = what == 0 && !files_.empty();
    // changes_ grows with each change, so no two added files share a name.
    const std::string path =
        replace ? files_[random.below(files_.size())] : "docs/new " + std::to_string(changes_) + ".txt";
    if (!replace) files_.push_back(path);
    const std::string bytes = text_bytes(random.below(64 * 1024), random.next());
    const fs::path staged = fs::path(stash_) / "next";
    {
      // Closed by the end of this block, so all bytes are written out before the rename shows the
      // file to tar.
      std::ofstream out(staged, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    fs::permissions(staged, fs::perms(0644));
    fs::rename(staged, fs::path(folder_) / path);
    note(path, Entry{Entry::Kind::file, bytes.size(), content_hash(bytes), ""});
  }
  ++changes_;
}

}  // namespace campaign
