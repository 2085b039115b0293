/*
 * Decides whether the public point in an ECDSA key's blob is acceptable for the key's type. Both
 * public functions start from the same table lookup: one returns the curve name, the other hands
 * the curve's OpenSSL number to the point check. A type absent from the table, certificate types
 * included, yields an empty name and a refused point. A failed OpenSSL call or allocation also
 * counts as a refusal, so callers see one plain false.
 */
#include "known_hosts/ecdsa_point.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <array>
#include <memory>

namespace remote_backup {
namespace {

// 528 * 2 / 8 + 1 = 133 octets: the form octet and two 66-octet coordinates of nistp521.
constexpr std::size_t k_largest_ec_point = 528 * 2 / 8 + 1;

struct CurveOf {
  ssh_keytypes_e type;
  std::string_view name;
  int nid;
};

constexpr std::array<CurveOf, 4> k_curves{{
    {SSH_KEYTYPE_ECDSA_P256, "nistp256", NID_X9_62_prime256v1},
    {SSH_KEYTYPE_ECDSA_P384, "nistp384", NID_secp384r1},
    {SSH_KEYTYPE_ECDSA_P521, "nistp521", NID_secp521r1},
    {SSH_KEYTYPE_SK_ECDSA, "nistp256", NID_X9_62_prime256v1},
}};

template <typename T, void (*free_function)(T*)>
struct Freeing {
  void operator()(T* pointer) const { free_function(pointer); }
};
using Group = std::unique_ptr<EC_GROUP, Freeing<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Freeing<EC_POINT, EC_POINT_free>>;
using Number = std::unique_ptr<BIGNUM, Freeing<BIGNUM, BN_free>>;
using NumberContext = std::unique_ptr<BN_CTX, Freeing<BN_CTX, BN_CTX_free>>;

bool valid_ec_point(int nid, std::string_view octets) {
  // 0x04 marks an uncompressed point; compressed forms are refused here, before OpenSSL would
  // accept them.
  if (octets.empty() || octets.size() > k_largest_ec_point || octets.front() != 0x04) return false;
  const Group group(EC_GROUP_new_by_curve_name(nid));
  const NumberContext context(BN_CTX_new());
  if (!group || !context) return false;
  const Point point(EC_POINT_new(group.get()));
  const Number order(BN_new()), x(BN_new()), y(BN_new()), order_less_one(BN_new());
  if (!point || !order || !x || !y || !order_less_one) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(octets.data());
  // OpenSSL's decoding fails for a point off the curve, so no separate check follows.
  if (EC_POINT_oct2point(group.get(), point.get(), data, octets.size(), context.get()) != 1) return false;
  if (EC_POINT_is_at_infinity(group.get(), point.get())) return false;
  if (EC_GROUP_get_order(group.get(), order.get(), context.get()) != 1 ||
      EC_POINT_get_affine_coordinates(group.get(), point.get(), x.get(), y.get(), context.get()) != 1)
    return false;
  // For nistp256 the order has 256 bits, so a coordinate of 128 bits or fewer is refused.
  const int half = BN_num_bits(order.get()) / 2;
  if (BN_num_bits(x.get()) <= half || BN_num_bits(y.get()) <= half) return false;
  if (BN_sub(order_less_one.get(), order.get(), BN_value_one()) != 1) return false;
  // Strictly less: the largest coordinate accepted is the order minus two.
  return BN_cmp(x.get(), order_less_one.get()) < 0 && BN_cmp(y.get(), order_less_one.get()) < 0;
}

const CurveOf* curve_of(ssh_keytypes_e type) {
  for (const auto& entry : k_curves)
    if (entry.type == type) return &entry;
  return nullptr;
}

}  // namespace

std::string_view curve_name_of(ssh_keytypes_e type) {
  const CurveOf* curve = curve_of(type);
  return curve ? curve->name : std::string_view();
}

bool is_valid_ecdsa_point(ssh_keytypes_e type, std::string_view octets) {
  const CurveOf* curve = curve_of(type);
  return curve && valid_ec_point(curve->nid, octets);
}

}  // namespace remote_backup
