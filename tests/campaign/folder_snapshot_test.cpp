// What tar can have read from a folder that changed under it.

#include "campaign/folder_snapshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using campaign::Entry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

Entry file(const std::string& content) {
  return {Entry::Kind::file, content.size(), campaign::content_hash(content), ""};
}

// One path for each case: kept, replaced, removed and added. Each list of changes begins with the
// state before, the form differences() relies on.
campaign::FolderHistory changing_folder() {
  campaign::FolderHistory folder;
  folder.before = {{"docs", {Entry::Kind::directory, 0, 0, ""}},
                   {"docs/kept", file("kept")},
                   {"docs/replaced", file("old")},
                   {"docs/removed", file("gone")}};
  folder.changes["docs/replaced"] = {file("old"), file("new")};
  folder.changes["docs/removed"] = {file("gone"), std::nullopt};
  folder.changes["docs/added"] = {std::nullopt, file("added")};
  return folder;
}

TEST(FolderDifferences, AnyStateAChangedPathWasInIsRight) {
  // The archive takes the last state of each changed path here, whereas the tests below start from
  // the first states; both have to be accepted.
  campaign::Snapshot archive = changing_folder().before;
  archive["docs/replaced"] = file("new");
  archive.erase("docs/removed");
  archive["docs/added"] = file("added");
  EXPECT_THAT(campaign::differences(archive, changing_folder()), IsEmpty());
}

TEST(FolderDifferences, AStateAPathNeverHadIsWrong) {
  campaign::Snapshot archive = changing_folder().before;
  // The start of "new", as a half-written file would look: its size and hash match neither "old"
  // nor "new".
  archive["docs/replaced"] = file("ne");
  EXPECT_THAT(campaign::differences(archive, changing_folder()), ElementsAre(HasSubstr("docs/replaced")));
}

TEST(FolderDifferences, APathThatStayedMustBeThere) {
  campaign::Snapshot archive = changing_folder().before;
  archive.erase("docs/kept");
  // Replaced but never absent, so leaving it out is as wrong as leaving out the file that never
  // changed. docs/added is missing too and rightly gives no message.
  archive.erase("docs/replaced");
  EXPECT_THAT(campaign::differences(archive, changing_folder()),
              ElementsAre(HasSubstr("docs/kept"), HasSubstr("docs/replaced")));
}

TEST(FolderDifferences, AFolderThatNeverChangedMustMatchExactly) {
  // With no changes recorded, the first snapshot is the only state allowed.
  const campaign::FolderHistory folder{{{"a", file("a")}, {"link", {Entry::Kind::link, 0, 0, "a"}}}, {}};
  EXPECT_THAT(campaign::differences(folder.before, folder), IsEmpty());
  // Links have size and hash 0, so the target alone tells these two apart.
  EXPECT_THAT(campaign::differences({{"a", file("a")}, {"link", {Entry::Kind::link, 0, 0, "b"}}}, folder),
              ElementsAre(HasSubstr("link")));
  // An empty file counts as well: the path is reported for being unknown, whatever it holds.
  EXPECT_THAT(
      campaign::differences({{"a", file("a")}, {"link", {Entry::Kind::link, 0, 0, "a"}}, {"extra", file("")}}, folder),
      ElementsAre(HasSubstr("never in the folder")));
}

}  // namespace
