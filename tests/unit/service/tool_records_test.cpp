// The tool's records read back by the service: which archive a run made is
// the copy record's word, taken only when it is plain and in the folder
// the run was given.

#include "service/tool_records.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <vector>

#include "log/log.h"

namespace remote_backup {
namespace {

// Checks how a run's archive is found from its log lines. read_tool_record splits one line into
// level and message; CopiedArchiveWatch takes a run's lines in order and gives a path only for a
// single copy record that is whole on its line; archive_name_in_folder then turns a path into an
// archive name if it lies directly in the given folder. The last test writes records through Log
// and reads them back.
const std::string k_copy_line =
    "2027-01-03 01:00:02,417 - INFO - Archive copiée avec succès vers /srv/nas/backup_20270103_010000.tar.gz";

TEST(ToolRecords, ARecordLineHasTheLayoutOfTheLog) {
  // The message starts after the second separator, so a later " - " stays in it: "Erreur : a - b"
  // comes back whole. An empty message is accepted, an empty level is not.
  const std::pair<std::string, std::optional<std::pair<std::string, std::string>>> cases[] = {
      {"2027-01-03 01:00:00,000 - INFO - Connexion à nas:22", std::pair{"INFO", "Connexion à nas:22"}},
      {"2027-01-03 01:00:00,000 - ERROR - Erreur : a - b", std::pair{"ERROR", "Erreur : a - b"}},
      {"2027-01-03 01:00:00,000 - INFO - ", std::pair{"INFO", ""}},
      {"    2027-01-03 01:00:00,000 - INFO - forged", std::nullopt},  // a continuation line
      {"2027-01-03 01:00:00 - INFO - no milliseconds", std::nullopt},
      {"2027-01-03T01:00:00,000 - INFO - x", std::nullopt},
      {"2027-01-03 01:00:00,000 - info - x", std::nullopt},
      {"2027-01-03 01:00:00,000 - INFO x", std::nullopt},
      {"2027-01-03 01:00:00,000 -  - x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    const std::optional<ToolRecord> record = read_tool_record(line);
    // Must be fatal: the lines below dereference expected whenever the record was read.
    ASSERT_EQ(record.has_value(), expected.has_value()) << line;
    if (!record) continue;
    EXPECT_EQ(record->level, expected->first) << line;
    EXPECT_EQ(record->message, expected->second) << line;
  }
}

TEST(ToolRecords, TheCopyRecordNamesTheRunsArchiveOnlyWhenPlain) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    std::optional<std::string> path;
  };
  const std::string removal = "2027-01-03 01:00:02,500 - INFO - Archive supprimée du serveur";
  // What directly follows the copy record decides: another record or the end of the lines leaves
  // the path whole, while any other line, even an empty one, may be the rest of it. The "    b"
  // after the removal record belongs to that record and does no harm. Two copy records give no
  // path, even when they are identical.
  const Case cases[] = {
      {"a good run",
       {"2027-01-03 01:00:00,000 - INFO - Connexion", k_copy_line, removal},
       "/srv/nas/backup_20270103_010000.tar.gz"},
      {"the last record", {k_copy_line}, "/srv/nas/backup_20270103_010000.tar.gz"},
      {"no copy record",
       {"2027-01-03 01:00:02,000 - ERROR - Erreur lors de la copie de l'archive : x", removal},
       std::nullopt},
      {"a path the first line does not hold whole",
       {k_copy_line, "    rest/backup_20270103_010000.tar.gz", removal},
       std::nullopt},
      {"an empty line after it", {k_copy_line, ""}, std::nullopt},
      {"two copy records", {k_copy_line, removal, k_copy_line}, std::nullopt},
      {"the words inside another record's continuation",
       {"2027-01-03 01:00:01,000 - ERROR - tar :", "    Archive copiée avec succès vers /srv/nas/x"},
       std::nullopt},
      {"the words at an error's level",
       {"2027-01-03 01:00:02,417 - ERROR - Archive copiée avec succès vers /srv/nas/backup_20270103_010000.tar.gz"},
       std::nullopt},
      {"continuation lines of other records around it",
       {"2027-01-03 01:00:01,000 - ERROR - tar :", "    a", k_copy_line, removal, "    b"},
       "/srv/nas/backup_20270103_010000.tar.gz"},
  };
  for (const Case& c : cases) {
    // A new watch for each case, since it remembers what earlier lines held.
    CopiedArchiveWatch watch;
    for (const std::string& line : c.lines) watch.read_line(line);
    EXPECT_EQ(watch.copied_path(), c.path) << c.label;
  }
}

TEST(ToolRecords, TheArchiveMustLieInTheFolderAsTheToolJoinsIt) {
  struct Case {
    std::string path;
    std::string folder;
    std::optional<std::string> name;
  };
  const std::string name = "backup_20270103_010000.tar.gz";
  // The folder is taken as written and gets a slash only if it does not end with one: "/srv/nas"
  // and "/srv/nas/" both match "/srv/nas/" plus the name, but "/srv/nas" does not match a path
  // with two slashes. "/srv/nasty" shows that a shared beginning is not enough.
  const Case cases[] = {
      {"/srv/nas/" + name, "/srv/nas", name},
      {"/srv/nas/" + name, "/srv/nas/", name},
      {"/srv/nas//" + name, "/srv/nas//", name},
      {"relative/" + name, "relative", name},
      {"/srv/nas//" + name, "/srv/nas", std::nullopt},  // the tool writes one slash
      {"/srv/nas/sub/" + name, "/srv/nas", std::nullopt},
      {"/srv/nasty/" + name, "/srv/nas", std::nullopt},
      {"/srv/" + name, "/srv/nas", std::nullopt},
      {"/srv/nas/" + name, "/srv/other", std::nullopt},
      {"/srv/nas/backup_20271303_010000.tar.gz", "/srv/nas", std::nullopt},
      {"/srv/nas/" + name + ".part-abcdef", "/srv/nas", std::nullopt},
      {"/srv/nas/" + name + "\n", "/srv/nas", std::nullopt},
      {"/srv/nas/", "/srv/nas", std::nullopt},
      {name, "", std::nullopt},  // no folder given: no archive of it
  };
  for (const Case& c : cases) EXPECT_EQ(archive_name_in_folder(c.path, c.folder), c.name) << c.path;
}

// The tool's own log writes the records: what it writes for a copy into a
// folder is what the watch reads back, and a folder with a line feed never
// yields a path.
TEST(ToolRecords, TheToolsOwnLogIsReadBack) {
  // The line feed cases aim at a wrong path that looks right. In the last one, the first line
  // alone ends in a complete archive path under /srv; only the line after it shows that the path
  // goes on. In the one before, the text after the line feed imitates a record and must not be
  // read as one.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/srv/nas", "/srv/nas/backup_20270103_010000.tar.gz"},
      {"/srv/n\xc3\xa9 s", "/srv/n\xc3\xa9 s/backup_20270103_010000.tar.gz"},
      {"/srv/nas\n2027-01-03 01:00:02,417 - INFO - x", std::nullopt},
      {"/srv/backup_20270103_010000.tar.gz\n", std::nullopt},
  };
  for (const auto& [folder, path] : cases) {
    // Declared before the log because the sink keeps a reference to this stream, which therefore
    // has to outlive it.
    std::ostringstream output;
    Log log;
    log.write_to(std::make_shared<spdlog::sinks::ostream_sink_mt>(output));
    log.info("Connexion SSH établie");
    log.info("Archive copiée avec succès vers " + folder + "/backup_20270103_010000.tar.gz");
    log.info("Connexion SSH fermée.");
    CopiedArchiveWatch watch;
    std::istringstream lines(output.str());
    for (std::string line; std::getline(lines, line);) watch.read_line(line);
    EXPECT_EQ(watch.copied_path(), path) << folder;
  }
}

}  // namespace
}  // namespace remote_backup
