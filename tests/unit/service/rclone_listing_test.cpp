// rclone's JSON as its commands print it, read strictly.

#include "service/rclone_listing.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

// Feeds literal JSON to the parsers listed_file_names, listed_object_facts and remote_hash_types,
// and checks both what they return and when they throw RcloneOutputError. Well-formed answers come
// first; a parameterized table then sends each broken text to the first two parsers, and the last
// test covers single fields that are absent or unusable.
TEST(RcloneListing, NamesFilesOnly) {
  EXPECT_EQ(listed_file_names(R"([
{"Path":"backup_20261215_020000.tar.gz.age","Name":"backup_20261215_020000.tar.gz.age","Size":1000440,"ModTime":"","IsDir":false},
{"Path":"sub","Name":"sub","Size":-1,"ModTime":"","IsDir":true},
{"Path":"a\nb","Name":"a\nb","Size":0,"ModTime":"","IsDir":false}
])"),
            (std::vector<std::string>{"backup_20261215_020000.tar.gz.age", "a\nb"}));
  // An empty array is a valid answer and gives no names, unlike the empty text in the table below,
  // which throws.
  EXPECT_EQ(listed_file_names("[\n]\n"), std::vector<std::string>{});
}

TEST(RcloneListing, ReadsOneObjectsFacts) {
  const ObjectFacts facts = listed_object_facts(R"({
	"Path": "x.age", "Name": "x.age", "Size": 1000440, "MimeType": "application/octet-stream",
	"ModTime": "2027-01-03T12:39:41Z", "IsDir": false,
	"Hashes": {"md5": "3b71777a3a77d4ca84a641fbad2eb794", "sha1": "bfaed34d1a69acb4318cd11eba0824898231d3d9"}
})");
  EXPECT_EQ(facts.size, 1000440u);
  EXPECT_EQ(facts.hashes, (std::map<std::string, std::string>{{"md5", "3b71777a3a77d4ca84a641fbad2eb794"},
                                                              {"sha1", "bfaed34d1a69acb4318cd11eba0824898231d3d9"}}));
  // Without "Hashes" the map is empty, and a size of 0 is a real size.
  EXPECT_TRUE(listed_object_facts(R"({"Name":"x","Size":0,"IsDir":false})").hashes.empty());
}

TEST(RcloneListing, ReadsTheRemotesHashTypes) {
  EXPECT_EQ(remote_hash_types(R"({"Name":"far","Hashes":["md5","sha1"],"Features":{"Move":true}})"),
            (std::vector<std::string>{"md5", "sha1"}));
  // A null list means no hash types; a missing key throws, as the last test checks.
  EXPECT_EQ(remote_hash_types(R"({"Name":"far","Hashes":null})").size(), 0u);
}

// Output that is not what the command prints must never read as "nothing
// there": every archive would look missing, or none superfluous.
struct BadOutputCase {
  const char* label;
  std::string text;
};

class BadListing : public ::testing::TestWithParam<BadOutputCase> {};

// Both parsers get each row, so a new row must be invalid as a listing and as a single object.
TEST_P(BadListing, IsAnError) {
  EXPECT_THROW(listed_file_names(GetParam().text), RcloneOutputError);
  EXPECT_THROW(listed_object_facts(GetParam().text), RcloneOutputError);
}

// Labels become part of the test names: gtest wants them unique, with only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadListing,
                         ::testing::Values(BadOutputCase{"empty", ""}, BadOutputCase{"cut", R"([{"Name":"a",)"},
                                           BadOutputCase{"text", "2027/01/03 NOTICE: nothing"},
                                           BadOutputCase{"entry_without_name", R"([{"Size":1,"IsDir":false}])"},
                                           BadOutputCase{"number_as_name", R"([{"Name":1,"IsDir":false}])"}),
                         [](const auto& instance) { return std::string(instance.param.label); });

TEST(RcloneListing, RefusesAnUnknownSize) {
  // The size of -1 that a directory entry carries above must not pass for an object's size.
  EXPECT_THROW(listed_object_facts(R"({"Name":"x","Size":-1,"IsDir":false})"), RcloneOutputError);
  EXPECT_THROW(listed_object_facts(R"({"Name":"x","IsDir":false})"), RcloneOutputError);
  EXPECT_THROW(remote_hash_types(R"({"Name":"far"})"), RcloneOutputError);
}

}  // namespace
}  // namespace remote_backup
