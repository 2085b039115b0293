// A server whose tar ends well but leaves an archive tar could not read
// back: the download finds the fault as the bytes arrive, the copy fails
// with what and where, nothing is kept locally, and the run still removes
// the staging file and closes. Whole archives in every form a tar may
// write them still copy, from other tars than GNU tar's usual too.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "lab/backup_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::MatchesRegex;

class ArchiveVerificationTest : public lab::BackupFixture {
 protected:
  // A run against a server whose tar runs `tar` (shell commands, with
  // tar's arguments: -czf PATH -C FOLDER .).
  lab::ProcessResult run_with_server_tar(const std::string& tar) {
    const std::string tools = sides_ / "tools";
    lab::write_tool(tools, "tar", tar);
    const auto server = scripted_server(lab::forced_command_script({lab::with_tools(tools)}));
    return run({.port = server->port()});
  }
};

// The server's tar, as the staging command runs it: tar -czf PATH -C FOLDER .
struct ServerTarCase {
  const char* name;
  const char* tar;    // shell commands, with tar's arguments
  const char* fault;  // what the copy error says after "the archive is damaged: " (a regex)
};

class DamagedArchive : public ArchiveVerificationTest, public ::testing::WithParamInterface<ServerTarCase> {};

TEST_P(DamagedArchive, IsACopyErrorThatKeepsNothingAndTheRunGoesOn) {
  const lab::ProcessResult result = run_with_server_tar(GetParam().tar);
  const std::string name = lab::archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name,
                                .copy = MatchesRegex(std::string(lab::k_copy_error) + "the archive is damaged: " +
                                                     GetParam().fault + "; it was not kept")}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(lab::names_in(local_folder_), IsEmpty());
  EXPECT_FALSE(lab::file_exists("/tmp/" + name));
}

constexpr const char* k_download_offset = "at byte [0-9]+ of the download";
constexpr const char* k_read_so_far = "within the first [0-9]+ bytes of the download";

INSTANTIATE_TEST_SUITE_P(
    ServerTars, DamagedArchive,
    ::testing::Values(
        // A byte of the compressed stream turned into its complement: the
        // deflate data no longer decode, or their CRC-32 no longer matches.
        ServerTarCase{
            "byte_flipped_in_the_middle",
            "/bin/tar \"$@\" || exit\n"
            "at=$(($(stat -c %s \"$2\") / 2)); byte=$(od -An -tu1 -j \"$at\" -N1 \"$2\")\n"
            "printf \"$(printf '\\\\%03o' $((255 - byte)))\" | dd of=\"$2\" bs=1 seek=\"$at\" conv=notrunc "
            "2>/dev/null",
            ".+ at byte [0-9]+ of the (download|unpacked tar, within the first [0-9]+ bytes of the download)"},
        // A valid gzip stream of a tar that stops after its first member,
        // the folder's own header.
        ServerTarCase{
            "cut_at_a_member_boundary", "/bin/tar -cf - -C \"$4\" . | head -c 512 | gzip > \"$2\"",
            "the tar ends without its end-of-archive blocks at byte 512 of the unpacked tar, within the first "
            "[0-9]+ bytes of the download"},
        ServerTarCase{"gzip_of_something_else", "seq 1 3000 | gzip > \"$2\"",
                      "bad tar header checksum at byte 0 of the unpacked tar, within the first [0-9]+ bytes of the "
                      "download"},
        ServerTarCase{"gzip_stream_cut_short", "/bin/tar \"$@\" && truncate -s -20 \"$2\"",
                      "the download ends inside a gzip member at byte [0-9]+ of the download"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Server tars that write a whole archive in a form of their own.
struct WholeArchiveCase {
  const char* name;
  const char* tar;         // shell commands, with tar's arguments
  const char* label = "";  // the volume label tar lists among the names, if any
};

class WholeArchiveOfAnotherForm : public ArchiveVerificationTest,
                                  public ::testing::WithParamInterface<WholeArchiveCase> {};

TEST_P(WholeArchiveOfAnotherForm, IsCopied) {
  const lab::ProcessResult result = run_with_server_tar(GetParam().tar);
  const std::string name = lab::archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name, .local_path = local_folder_ + "/" + name}));
  EXPECT_EQ(result.exit_code, 0);
  std::string listing = listing_of(local_folder_ + "/" + name);
  if (*GetParam().label != '\0') {
    const std::string label_line = std::string("\n") + GetParam().label + "\n";
    const std::size_t at = listing.find(label_line);
    ASSERT_NE(at, std::string::npos) << listing;
    listing.erase(at + 1, label_line.size() - 1);
  }
  EXPECT_EQ(listing, k_expected_listing);
}

INSTANTIATE_TEST_SUITE_P(ServerTars, WholeArchiveOfAnotherForm,
                         ::testing::Values(
                             // The label's header leaves its number fields all NULs.
                             WholeArchiveCase{"gnu_tar_with_a_volume_label", "TAR_OPTIONS='-V nightly' /bin/tar \"$@\"",
                                              "nightly"},
                             // Through a pipe, libarchive pads the compressed stream with zeros
                             // to a 10240-byte block.
                             WholeArchiveCase{"bsdtar_padding_its_stream", "bsdtar -czf - -C \"$4\" . | cat > \"$2\""}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(ArchiveVerificationTest, ConcatenatedGzipMembersAreOneWholeArchive) {
  const lab::ProcessResult result = run_with_server_tar(
      "/bin/tar -cf \"$2.tar\" -C \"$4\" . || exit\n"
      "head -c 1024 \"$2.tar\" | gzip > \"$2\"; tail -c +1025 \"$2.tar\" | gzip >> \"$2\"; rm \"$2.tar\"");
  const std::string name = lab::archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name, .local_path = local_folder_ + "/" + name}));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(listing_of(local_folder_ + "/" + name), k_expected_listing);
}

// GNU tar ends with status 1 when a file changed while it read it: the
// archive is whole, the creation says what tar said, the copy succeeds.
TEST_F(ArchiveVerificationTest, WholeArchiveFromATarThatEndedWithStatusOneIsCopied) {
  const lab::ProcessResult result =
      run_with_server_tar("/bin/tar \"$@\" || exit; echo 'tar: .: file changed as we read it' >&2; exit 1");
  const std::string name = lab::archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err), lab::run_records({.archive_name = name,
                                                              .local_path = local_folder_ + "/" + name,
                                                              .creation = std::string(lab::k_creation_error) +
                                                                          "tar: .: file changed as we read it\n"}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(listing_of(local_folder_ + "/" + name), k_expected_listing);
}

TEST_F(ArchiveVerificationTest, EmptyFolderIsAWholeArchive) {
  const std::string empty = sides_ / "empty";
  lab::make_directory(empty);
  const lab::ProcessResult result = run({.remote_folder = empty});
  const std::string name = lab::archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name, .local_path = local_folder_ + "/" + name}));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(listing_of(local_folder_ + "/" + name), "./\n");
}

// Members far larger than any piece the download arrives in, or that
// inflate gives out at once: their data are skipped across many of them.
TEST_F(ArchiveVerificationTest, FolderOfAFewLargeFilesIsAWholeArchive) {
  const std::string large = sides_ / "large";
  lab::make_directory(large);
  lab::run_checked(
      {"sh", "-c", "for size in 9000001 12582912 5000000; do head -c $size /dev/urandom > \"$0/$size\"; done", large});
  const lab::ProcessResult result = run({.remote_folder = large});
  const std::string name = lab::archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name, .local_path = local_folder_ + "/" + name}));
  EXPECT_EQ(result.exit_code, 0);
  const lab::TemporaryDirectory extracted;
  lab::run_checked({"tar", "-xzf", local_folder_ + "/" + name, "-C", extracted.path()});
  EXPECT_EQ(lab::run_process({"diff", "-r", large, extracted.path()}).exit_code, 0);
}

}  // namespace
