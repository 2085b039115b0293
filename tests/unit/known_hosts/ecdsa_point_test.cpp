// The public point of an ECDSA key checked as OpenSSH checks it, on the
// curve its key type names.

#include "known_hosts/ecdsa_point.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lab/wire_format.h"

namespace remote_backup {
namespace {

// The uncompressed point of the lab's nistp256 host key.
const std::string k_point = lab::wire_fields(lab::blob_of_key_line(lab::key_line_of_fixture("host_ecdsa.pub")))[2];

struct PointCase {
  const char* label;
  ssh_keytypes_e type;
  // Takes its own copy of the valid point and returns what is to be checked, so no row affects
  // another.
  std::function<std::string(std::string)> change;
  bool valid;
};

class EcdsaPoint : public ::testing::TestWithParam<PointCase> {};

// All rows start from the same valid point, so a refusal comes from the row's type or its change
// alone.
TEST_P(EcdsaPoint, IsCheckedOnTheCurveOfItsType) {
  EXPECT_EQ(is_valid_ecdsa_point(GetParam().type, GetParam().change(k_point)), GetParam().valid);
}

std::string unchanged(std::string point) {
  return point;
}

// The point is 65 bytes: 04, then 32 bytes of X and 32 of Y. The compressed row keeps X behind a
// 02, and the short row drops the last byte. A single zero byte is the encoding of the point at
// infinity.
INSTANTIATE_TEST_SUITE_P(
    Cases, EcdsaPoint,
    ::testing::Values(
        PointCase{"on_its_curve", SSH_KEYTYPE_ECDSA_P256, unchanged, true},
        PointCase{"security_key_on_the_same_curve", SSH_KEYTYPE_SK_ECDSA, unchanged, true},
        PointCase{"another_curve", SSH_KEYTYPE_ECDSA_P384, unchanged, false},
        PointCase{"not_an_ecdsa_type", SSH_KEYTYPE_ED25519, unchanged, false},
        PointCase{"compressed", SSH_KEYTYPE_ECDSA_P256,
                  [](std::string point) { return std::string(1, '\x02') + point.substr(1, 32); }, false},
        PointCase{"off_the_curve", SSH_KEYTYPE_ECDSA_P256,
                  [](std::string point) {
                    // Index 40 lies in Y, which fills 33 to 64. For one X the curve has just the
                    // two values Y and p - Y, of opposite parity. This flip keeps the parity, so
                    // the result cannot be the other valid point.
                    point[40] ^= 1;
                    return point;
                  },
                  false},
        PointCase{"cut_short", SSH_KEYTYPE_ECDSA_P256, [](std::string point) { return point.substr(0, 64); }, false},
        PointCase{"at_infinity", SSH_KEYTYPE_ECDSA_P256, [](std::string) { return std::string(1, '\0'); }, false},
        PointCase{"empty", SSH_KEYTYPE_ECDSA_P256, [](std::string) { return std::string(); }, false}),
    [](const auto& instance) { return std::string(instance.param.label); });

// The security key type shares nistp256 with the plain P256 type, so the name follows the curve
// and not the key type one to one.
TEST(EcdsaCurveName, IsTheOneTheKeyTypeNames) {
  EXPECT_EQ(curve_name_of(SSH_KEYTYPE_ECDSA_P256), "nistp256");
  EXPECT_EQ(curve_name_of(SSH_KEYTYPE_ECDSA_P521), "nistp521");
  EXPECT_EQ(curve_name_of(SSH_KEYTYPE_SK_ECDSA), "nistp256");
  EXPECT_EQ(curve_name_of(SSH_KEYTYPE_RSA), "");
}

}  // namespace
}  // namespace remote_backup
