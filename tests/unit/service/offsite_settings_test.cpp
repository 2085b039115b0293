// OFFSITE and AGE_RECIPIENTS from an instance's file: what is uploaded,
// what is refused, and why nothing leaves in clear.

#include "service/offsite_settings.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

using Kind = OffsiteChoice::Kind;

struct ChoiceCase {
  const char* label;
  std::string offsite;
  std::string recipients;
  Kind kind;
  std::string message_part;  // in the journal's message, when there is one
};

class OffsiteValues : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(OffsiteValues, AreChosenOrRefused) {
  const OffsiteChoice choice = choose_offsite(GetParam().offsite, GetParam().recipients);
  EXPECT_EQ(choice.kind, GetParam().kind);
  EXPECT_NE(choice.message.find(GetParam().message_part), std::string::npos) << choice.message;
  if (choice.kind == Kind::upload) {
    EXPECT_EQ(choice.settings.remote_path, GetParam().offsite);
    EXPECT_EQ(choice.settings.recipients_file, GetParam().recipients);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OffsiteValues,
    ::testing::Values(
        ChoiceCase{"neither", "", "", Kind::none, ""},
        ChoiceCase{"recipients_alone", "", "/etc/remote-backup/nas.age", Kind::none, ""},
        ChoiceCase{"both", "far:backups/nas", "/etc/remote-backup/nas.age", Kind::upload, ""},
        ChoiceCase{"remote_root", "far:", "/r", Kind::upload, ""},
        ChoiceCase{"name_with_rclone_characters", "my far.b+c@d_e-1:x y", "/r", Kind::upload, ""},
        ChoiceCase{"without_recipients", "far:backups", "", Kind::without_recipients,
                   "OFFSITE=far:backups sans AGE_RECIPIENTS : aucune copie hors site, aucune archive ne part en clair"},
        ChoiceCase{"local_path", "/srv/offsite", "/r", Kind::invalid, "OFFSITE=/srv/offsite : emplacement hors site"},
        ChoiceCase{"option_like", "--config=/x:y", "/r", Kind::invalid, "invalide"},
        ChoiceCase{"on_the_fly_backend", ":sftp,host=x:y", "/r", Kind::invalid, "invalide"},
        ChoiceCase{"name_with_slash", "a/b:c", "/r", Kind::invalid, "invalide"},
        ChoiceCase{"trailing_space_in_name", "far :x", "/r", Kind::invalid, "invalide"},
        ChoiceCase{"line_feed_in_path", "far:x\ny", "/r", Kind::invalid, "OFFSITE=far:x\\x0ay :"},
        ChoiceCase{"escape_in_path_shown_escaped", "far:\x1b[2J", "/r", Kind::invalid, "far:\\x1b[2J"},
        ChoiceCase{"relative_recipients", "far:x", "nas.age", Kind::invalid, "AGE_RECIPIENTS=nas.age : fichier"},
        ChoiceCase{"option_like_recipients", "far:x", "-R", Kind::invalid, "AGE_RECIPIENTS=-R"}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(RemoteObjectPath, JoinsWithOneSlash) {
  EXPECT_EQ(remote_object_path("far:", "x"), "far:x");
  EXPECT_EQ(remote_object_path("far:a", "x"), "far:a/x");
  EXPECT_EQ(remote_object_path("far:a/", "x"), "far:a/x");
  EXPECT_EQ(remote_object_path("far:/srv/a", "x"), "far:/srv/a/x");
}

}  // namespace
}  // namespace remote_backup
