// The whole check of a download, gzip and tar together: the archives a
// server's tar may leave, damaged or whole, fed in pieces, and how the
// fault is told.

#include "archive/archive_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fault_printing.h"
#include "lab/crafted_archive.h"

namespace {

using lab::gzip;
using remote_backup::ArchiveFault;

// A small archive as tar writes one: a folder, a few files of text.
std::string sample_tar() {
  std::string tar = lab::tar_member({.name = "./", .type = '5'}, "");
  for (const char* name : {"./a", "./b", "./c"}) {
    std::string text;
    for (int line = 0; line < 200; ++line) text += std::string(name) + " line " + std::to_string(line) + "\n";
    tar += lab::tar_member({.name = name, .size = text.size()}, text);
  }
  return tar + lab::tar_end();
}

std::optional<ArchiveFault> check_in_pieces(const std::string& download, std::size_t piece) {
  remote_backup::ArchiveCheck check;
  for (std::size_t at = 0; at < download.size(); at += piece)
    if (check.read(download.data() + at, std::min(piece, download.size() - at))) break;
  return check.end();
}

std::optional<ArchiveFault> check_whole(const std::string& download) {
  return check_in_pieces(download, std::max<std::size_t>(download.size(), 1));
}

TEST(ArchiveCheck, PassesWholeArchivesInAnyPieces) {
  const std::string tar = sample_tar();
  const std::string split_in_two = gzip(tar.substr(0, 1000)) + gzip(tar.substr(1000));
  for (const std::string& download : {gzip(tar), gzip(tar, 0), split_in_two, lab::archive_of_size(100000)})
    for (const std::size_t piece : {download.size(), std::size_t{1}, std::size_t{4096}})
      EXPECT_EQ(check_in_pieces(download, piece), std::nullopt) << "pieces of " << piece;
}

TEST(ArchiveCheck, FindsEveryByteFlippedAfterTheGzipHeader) {
  const std::string download = gzip(sample_tar());
  // The first ten bytes hold a time stamp and flags nothing reads back.
  for (std::size_t at = 10; at < download.size(); ++at) {
    std::string damaged = download;
    damaged[at] = static_cast<char>(~damaged[at]);
    const std::optional<ArchiveFault> fault = check_whole(damaged);
    ASSERT_NE(fault, std::nullopt) << "byte " << at;
    // Never before the byte: at the four-byte trailer field that holds it, or later.
    if (!fault->tar_offset) {
      EXPECT_GT(fault->download_offset + 4, at) << fault->what;
    }
  }
}

TEST(ArchiveCheck, TellsTheTarsFaultWithItsOffsetInTheTar) {
  const std::string tar = sample_tar();
  const std::size_t second_member = tar.find(std::string("./b\0", 4));
  const std::string cut = gzip(tar.substr(0, second_member));
  EXPECT_EQ(check_whole(cut),
            (ArchiveFault{"the tar ends without its end-of-archive blocks", cut.size(), second_member}));

  const std::string not_a_tar = gzip(std::string(5000, 't'));
  const std::optional<ArchiveFault> fault = check_in_pieces(not_a_tar, 10);
  ASSERT_NE(fault, std::nullopt);
  EXPECT_EQ(fault->what, "bad tar header checksum");
  EXPECT_EQ(fault->tar_offset, 0u);
  EXPECT_LE(fault->download_offset, not_a_tar.size());
}

TEST(ArchiveCheck, AfterAWholeTarTheGzipLayerMustEndToo) {
  const std::string download = gzip(sample_tar()) + "junk";
  EXPECT_EQ(check_whole(download),
            (ArchiveFault{"data after the last gzip member", download.size() - 4, std::nullopt}));
}

TEST(ArchiveFaultDescription, NamesTheOffsets) {
  EXPECT_EQ(describe(ArchiveFault{"gzip CRC-32 mismatch", 1048576, std::nullopt}),
            "gzip CRC-32 mismatch at byte 1048576 of the download");
  EXPECT_EQ(describe(ArchiveFault{"bad tar header checksum", 812, 1536}),
            "bad tar header checksum at byte 1536 of the unpacked tar, within the first 812 bytes of the download");
}

}  // namespace
