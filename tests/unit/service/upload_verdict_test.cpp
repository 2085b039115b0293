// Whether the object a remote shows is what was sent.

#include "service/upload_verdict.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

// Judges one sent object against a table of what a remote may show, then checks which hash type is
// picked for a comparison. Each row gives the facts found, or none, with the expected verdict and
// a piece of its text. A differing size or a differing hash known to both makes the object not
// whole, while a hash that is absent, empty or known to one side alone is left out of the
// comparison instead of failing it.
const ObjectFacts k_sent{1000440, {{"md5", "3b71777a3a77d4ca84a641fbad2eb794"}, {"sha1", "bfaed34d"}}};

struct VerdictCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* label;
  std::optional<ObjectFacts> found;
  bool whole;
  std::string said;  // in the reason, or in what was compared when whole
};

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, ComparesSizeAndEveryHashBothKnow) {
  const UploadVerdict verdict = judge_upload(k_sent, GetParam().found);
  EXPECT_EQ(verdict.whole, GetParam().whole);
  // Follows the verdict returned, not the one expected, so a wrong verdict shows its own text when
  // the search fails.
  const std::string& text = verdict.whole ? verdict.compared : verdict.reason;
  EXPECT_NE(text.find(GetParam().said), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Verdict,
    ::testing::Values(VerdictCase{"same", k_sent, true, "taille, md5, sha1"},
                      VerdictCase{"upper_case_hex", ObjectFacts{1000440, {{"md5", "3B71777A3A77D4CA84A641FBAD2EB794"}}},
                                  true, "taille, md5"},
                      VerdictCase{"remote_gives_no_hash", ObjectFacts{1000440, {}}, true, "taille"},
                      VerdictCase{"remote_gives_empty_hash", ObjectFacts{1000440, {{"md5", ""}, {"sha1", "bfaed34d"}}},
                                  true, "taille, sha1"},
                      VerdictCase{"remote_hash_this_side_lacks", ObjectFacts{1000440, {{"quickxor", "abc"}}}, true,
                                  "taille"},
                      VerdictCase{"cut_short", ObjectFacts{65536, k_sent.hashes}, false,
                                  "l'objet distant fait 65536 octets, 1000440 envoyés"},
                      VerdictCase{"other_bytes", ObjectFacts{1000440, {{"md5", "00"}, {"sha1", "bfaed34d"}}}, false,
                                  "empreinte md5 de l'objet distant 00, 3b71777a3a77d4ca84a641fbad2eb794 envoyée"},
                      VerdictCase{"missing", std::nullopt, false, "introuvable"}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(HashToCompare, IsTheStrongestBothSidesCompute) {
  using Types = std::vector<std::string>;
  EXPECT_EQ(hash_to_compare({"md5", "sha1"}), Types{"sha1"});  // SFTP with a shell
  EXPECT_EQ(hash_to_compare({"md5"}), Types{"md5"});           // S3
  // The order given does not matter: sha256 wins from the first place here, sha1 from the last
  // place above.
  EXPECT_EQ(hash_to_compare({"sha256", "md5", "sha1"}), Types{"sha256"});
  EXPECT_EQ(hash_to_compare({"quickxor", "dropbox"}), Types{});  // none this side computes
  EXPECT_EQ(hash_to_compare({}), Types{});
}

}  // namespace
}  // namespace remote_backup
