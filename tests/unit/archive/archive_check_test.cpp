// The whole check of a download, gzip and tar together: the archives a
// server's tar may leave, damaged or whole, fed in pieces; archives that
// GNU tar, bsdtar and BusyBox tar write, in each format they write; and
// how the fault is told.

#include "archive/archive_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fault_printing.h"
#include "lab/child_process.h"
#include "lab/crafted_archive.h"
#include "lab/temporary_directory.h"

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

// A small folder with what tars write in different ways: a folder, text,
// an empty file, a link, a hard link, an accented name and a path too
// long for a header's name field alone.
void make_folder_to_pack(const lab::TemporaryDirectory& directory) {
  const std::string folder = directory / "folder";
  const std::string deep = folder + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  lab::make_directory(folder);
  lab::make_directory(folder + "/" + std::string(60, 'd'));
  lab::make_directory(deep);
  std::string text;
  for (int line = 0; line < 300; ++line) text += "line " + std::to_string(line) + "\n";
  lab::write_file(folder + "/text", text);
  lab::write_file(folder + "/empty", "");
  lab::write_file(folder + "/caf\xC3\xA9", "accented\n");
  lab::write_file(deep + "/" + std::string(50, 'f'), "deep\n");
  lab::run_checked({"ln", "-s", "text", folder + "/link"});
  lab::run_checked({"ln", folder + "/text", folder + "/hard"});
}

struct TarWriterCase {
  const char* name;
  // Writes the gzip-compressed archive of ./folder to standard output.
  std::vector<std::string> command;
};

class WrittenArchive : public ::testing::TestWithParam<TarWriterCase> {};

// What each tar writes, read back by GNU tar, passes the check; text
// added after it does not.
TEST_P(WrittenArchive, PassesTheCheckWholeAndInPieces) {
  const lab::TemporaryDirectory directory;
  make_folder_to_pack(directory);
  // A format that cannot hold a name leaves it out and ends with 2: what
  // it wrote is still a whole archive.
  const lab::ProcessResult written = lab::run_process(GetParam().command, {.working_directory = directory.path()});
  ASSERT_TRUE(written.exit_code == 0 || written.exit_code == 2) << written.err;
  const std::string download = written.out;
  lab::write_file(directory / "archive.tar.gz", download);
  lab::run_checked({"tar", "-tzf", directory / "archive.tar.gz"});

  for (const std::size_t piece : {download.size(), std::size_t{1}, std::size_t{4096}})
    EXPECT_EQ(check_in_pieces(download, piece), std::nullopt) << "pieces of " << piece;
  const std::optional<ArchiveFault> fault = check_whole(download + "junk");
  ASSERT_NE(fault, std::nullopt);
  EXPECT_EQ(*fault, (ArchiveFault{"data after the last gzip member", download.size(), std::nullopt}));
}

std::vector<std::string> gnu_tar(const std::string& format, std::vector<std::string> options = {}) {
  std::vector<std::string> command{"tar", "--format=" + format, "-czf", "-"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"-C", "folder", "."});
  return command;
}

std::vector<std::string> bsdtar(const std::string& format) {
  return {"bsdtar", "--format=" + format, "-czf", "-", "-C", "folder", "."};
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WrittenArchive,
    ::testing::Values(TarWriterCase{"gnu_tar_gnu", gnu_tar("gnu")}, TarWriterCase{"gnu_tar_oldgnu", gnu_tar("oldgnu")},
                      TarWriterCase{"gnu_tar_v7", gnu_tar("v7")}, TarWriterCase{"gnu_tar_ustar", gnu_tar("ustar")},
                      TarWriterCase{"gnu_tar_posix", gnu_tar("posix")},
                      // A volume label: a header whose number fields are all NULs.
                      TarWriterCase{"gnu_tar_gnu_volume_label", gnu_tar("gnu", {"-V", "nightly"})},
                      TarWriterCase{"gnu_tar_oldgnu_volume_label", gnu_tar("oldgnu", {"-V", "nightly"})},
                      TarWriterCase{"gnu_tar_posix_volume_label", gnu_tar("posix", {"-V", "nightly"})},
                      // bsdtar pads its compressed output with zeros to a 10240-byte block.
                      TarWriterCase{"bsdtar_default", {"bsdtar", "-czf", "-", "-C", "folder", "."}},
                      TarWriterCase{"bsdtar_ustar", bsdtar("ustar")}, TarWriterCase{"bsdtar_pax", bsdtar("pax")},
                      TarWriterCase{"bsdtar_v7", bsdtar("v7")}, TarWriterCase{"bsdtar_gnutar", bsdtar("gnutar")},
                      TarWriterCase{"busybox_tar", {"busybox", "tar", "-czf", "-", "-C", "folder", "."}}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(ArchiveCheck, ZerosAfterTheLastMemberPassOnlyWhenNothingElseFollows) {
  const std::string download = gzip(sample_tar());
  EXPECT_EQ(check_whole(download + std::string(10240 - download.size() % 10240, '\0')), std::nullopt);
  const std::string zeros_then_byte = download + std::string(300, '\0') + "x" + std::string(20, '\0');
  EXPECT_EQ(check_in_pieces(zeros_then_byte, 7),
            (ArchiveFault{"data after the last gzip member", download.size() + 300, std::nullopt}));
  // gzip reads a member after zeros as garbage, not as the archive's next part.
  const std::string zeros_then_member = download + std::string(4, '\0') + gzip("more");
  EXPECT_EQ(check_whole(zeros_then_member),
            (ArchiveFault{"data after the last gzip member", download.size() + 4, std::nullopt}));
}

struct EmptyDownloadCase {
  const char* name;
  std::string download;
  std::string says;
};

class EmptyDownload : public ::testing::TestWithParam<EmptyDownloadCase> {};

// What a tar that gave up before its first member leaves is empty, not
// damaged; a gzip stream of nothing followed by anything else is damaged.
TEST_P(EmptyDownload, IsToldAsEmptyNotDamaged) {
  const std::optional<ArchiveFault> fault = check_whole(GetParam().download);
  ASSERT_NE(fault, std::nullopt);
  EXPECT_EQ(why_not_an_archive(*fault), GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyDownload,
    ::testing::Values(
        EmptyDownloadCase{"no_byte", "", "the archive is empty: tar wrote nothing (no byte came)"},
        EmptyDownloadCase{"gzip_of_nothing", gzip(""),
                          "the archive is empty: tar wrote nothing (20 bytes of gzip holding no byte)"},
        EmptyDownloadCase{"gzip_of_nothing_padded", gzip("") + std::string(100, '\0'),
                          "the archive is empty: tar wrote nothing (120 bytes of gzip holding no byte)"},
        EmptyDownloadCase{"gzip_of_nothing_then_junk", gzip("") + "junk",
                          "the archive is damaged: data after the last gzip member at byte 20 of the download"},
        EmptyDownloadCase{"gzip_cut_in_its_header", gzip("").substr(0, 5),
                          "the archive is damaged: the download ends inside a gzip member at byte 5 of the download"},
        EmptyDownloadCase{"zero_bytes_only", std::string(10, '\0'),
                          "the archive is damaged: not gzip data at byte 0 of the download"},
        EmptyDownloadCase{"a_tar_of_nothing_but_zeros_cut", gzip(std::string(512, '\0')),
                          "the archive is damaged: the tar ends inside its end-of-archive blocks at byte 512 of the "
                          "unpacked tar, within the first 26 bytes of the download"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(ArchiveFaultDescription, NamesTheOffsets) {
  EXPECT_EQ(describe(ArchiveFault{"gzip CRC-32 mismatch", 1048576, std::nullopt}),
            "gzip CRC-32 mismatch at byte 1048576 of the download");
  EXPECT_EQ(describe(ArchiveFault{"bad tar header checksum", 812, 1536}),
            "bad tar header checksum at byte 1536 of the unpacked tar, within the first 812 bytes of the download");
}

}  // namespace
