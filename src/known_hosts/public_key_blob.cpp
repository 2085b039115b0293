#include "known_hosts/public_key_blob.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <strings.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>

#include "known_hosts/base64.h"

namespace remote_backup {
namespace {

struct KeyTypeName {
  std::string_view name;
  ssh_keytypes_e type;
};

// Every name OpenSSH 9 gives a key type; the first of each type is the one
// a key is written under. XMSS is left out, as Debian's OpenSSH builds it.
constexpr std::array<KeyTypeName, 21> k_type_names{{
    {"ssh-ed25519", SSH_KEYTYPE_ED25519},
    {"ssh-ed25519-cert-v01@openssh.com", SSH_KEYTYPE_ED25519_CERT01},
    {"sk-ssh-ed25519@openssh.com", SSH_KEYTYPE_SK_ED25519},
    {"sk-ssh-ed25519-cert-v01@openssh.com", SSH_KEYTYPE_SK_ED25519_CERT01},
    {"ecdsa-sha2-nistp256", SSH_KEYTYPE_ECDSA_P256},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", SSH_KEYTYPE_ECDSA_P256_CERT01},
    {"ecdsa-sha2-nistp384", SSH_KEYTYPE_ECDSA_P384},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", SSH_KEYTYPE_ECDSA_P384_CERT01},
    {"ecdsa-sha2-nistp521", SSH_KEYTYPE_ECDSA_P521},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", SSH_KEYTYPE_ECDSA_P521_CERT01},
    {"sk-ecdsa-sha2-nistp256@openssh.com", SSH_KEYTYPE_SK_ECDSA},
    {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", SSH_KEYTYPE_SK_ECDSA_CERT01},
    {"webauthn-sk-ecdsa-sha2-nistp256@openssh.com", SSH_KEYTYPE_SK_ECDSA},
    {"ssh-dss", SSH_KEYTYPE_DSS},
    {"ssh-dss-cert-v01@openssh.com", SSH_KEYTYPE_DSS_CERT01},
    {"ssh-rsa", SSH_KEYTYPE_RSA},
    {"ssh-rsa-cert-v01@openssh.com", SSH_KEYTYPE_RSA_CERT01},
    {"rsa-sha2-256", SSH_KEYTYPE_RSA},
    {"rsa-sha2-256-cert-v01@openssh.com", SSH_KEYTYPE_RSA_CERT01},
    {"rsa-sha2-512", SSH_KEYTYPE_RSA},
    {"rsa-sha2-512-cert-v01@openssh.com", SSH_KEYTYPE_RSA_CERT01},
}};

// Inside a blob OpenSSH also takes the short names of plain types, in any
// letter case. "ECDSA" and "ECDSA-SK" are among them but name no curve, so
// no ECDSA key is ever read under them.
constexpr std::array<KeyTypeName, 4> k_short_names{{
    {"ED25519", SSH_KEYTYPE_ED25519},
    {"ED25519-SK", SSH_KEYTYPE_SK_ED25519},
    {"DSA", SSH_KEYTYPE_DSS},
    {"RSA", SSH_KEYTYPE_RSA},
}};

constexpr std::size_t k_largest_bignum = 16384 / 8;
constexpr std::size_t k_largest_ec_point = 528 * 2 / 8 + 1;
constexpr std::size_t k_smallest_rsa_modulus_bits = 1024;
constexpr std::size_t k_ed25519_key_length = 32;

std::string_view first_name_of(ssh_keytypes_e type) {
  for (const auto& entry : k_type_names)
    if (entry.type == type) return entry.name;
  return {};
}

std::optional<ssh_keytypes_e> key_type_of_blob_name(std::string_view name) {
  if (auto type = key_type_of_field(name)) return type;
  for (const auto& entry : k_short_names)
    if (name.size() == entry.name.size() && ::strncasecmp(name.data(), entry.name.data(), name.size()) == 0)
      return entry.type;
  return std::nullopt;
}

struct CertificateType {
  ssh_keytypes_e certificate;
  ssh_keytypes_e plain;
};

constexpr std::array<CertificateType, 8> k_certificate_types{{
    {SSH_KEYTYPE_DSS_CERT01, SSH_KEYTYPE_DSS},
    {SSH_KEYTYPE_RSA_CERT01, SSH_KEYTYPE_RSA},
    {SSH_KEYTYPE_ECDSA_P256_CERT01, SSH_KEYTYPE_ECDSA_P256},
    {SSH_KEYTYPE_ECDSA_P384_CERT01, SSH_KEYTYPE_ECDSA_P384},
    {SSH_KEYTYPE_ECDSA_P521_CERT01, SSH_KEYTYPE_ECDSA_P521},
    {SSH_KEYTYPE_ED25519_CERT01, SSH_KEYTYPE_ED25519},
    {SSH_KEYTYPE_SK_ECDSA_CERT01, SSH_KEYTYPE_SK_ECDSA},
    {SSH_KEYTYPE_SK_ED25519_CERT01, SSH_KEYTYPE_SK_ED25519},
}};

// The type of the key a certificate of `type` certifies; a plain type itself.
ssh_keytypes_e plain_type(ssh_keytypes_e type) {
  for (const auto& entry : k_certificate_types)
    if (entry.certificate == type) return entry.plain;
  return type;
}

// Reads the SSH wire format: big-endian integers and strings that carry
// their length in four bytes before them.
class WireReader {
 public:
  explicit WireReader(std::string_view data) : data_(data) {}

  bool empty() const { return data_.empty(); }

  std::optional<std::uint64_t> integer(std::size_t bytes) {
    if (data_.size() < bytes) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(data_[i]);
    data_.remove_prefix(bytes);
    return value;
  }

  std::optional<std::string_view> string() {
    const auto length = integer(4);
    if (!length || *length > data_.size()) return std::nullopt;
    const std::string_view value = data_.substr(0, *length);
    data_.remove_prefix(*length);
    return value;
  }

  // A text string: a NUL may only end it, and is not part of it.
  std::optional<std::string_view> text() {
    auto value = string();
    if (!value) return std::nullopt;
    const std::size_t nul = value->find('\0');
    if (nul != std::string_view::npos && nul + 1 != value->size()) return std::nullopt;
    if (nul != std::string_view::npos) value->remove_suffix(1);
    return value;
  }

  // An unsigned multiple-precision integer, without its leading zeros;
  // OpenSSH refuses a negative one and one above 16384 bits.
  std::optional<std::string_view> bignum() {
    auto value = string();
    if (!value) return std::nullopt;
    if (!value->empty() && (static_cast<unsigned char>(value->front()) & 0x80) != 0) return std::nullopt;
    if (value->size() > k_largest_bignum + 1 || (value->size() == k_largest_bignum + 1 && value->front() != 0))
      return std::nullopt;
    while (!value->empty() && value->front() == 0) value->remove_prefix(1);
    return value;
  }

 private:
  std::string_view data_;
};

class WireWriter {
 public:
  void string(std::string_view value) {
    const auto length = static_cast<std::uint32_t>(value.size());
    for (int shift = 24; shift >= 0; shift -= 8) data_ += static_cast<char>(length >> shift & 0xff);
    data_.append(value);
  }

  // `magnitude` without leading zeros; a zero byte keeps it positive.
  void bignum(std::string_view magnitude) {
    const bool high_bit = !magnitude.empty() && (static_cast<unsigned char>(magnitude.front()) & 0x80) != 0;
    string(high_bit ? std::string(1, '\0').append(magnitude) : std::string(magnitude));
  }

  std::string take() { return std::move(data_); }

 private:
  std::string data_;
};

std::size_t bit_count(std::string_view magnitude) {
  if (magnitude.empty()) return 0;
  return (magnitude.size() - 1) * 8 + std::bit_width(static_cast<unsigned>(static_cast<unsigned char>(magnitude[0])));
}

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

// The checks OpenSSH makes of a public ECDSA point: on the curve, not at
// infinity, coordinates neither small nor above the order. OpenSSH also
// checks that the point has the group's order, which every point of these
// curves other than infinity has (their cofactor is 1): left out, as it
// would cost a scalar multiplication for each line of the file.
bool valid_ec_point(int nid, std::string_view octets) {
  if (octets.empty() || octets.size() > k_largest_ec_point || octets.front() != 0x04) return false;
  const Group group(EC_GROUP_new_by_curve_name(nid));
  const NumberContext context(BN_CTX_new());
  if (!group || !context) return false;
  const Point point(EC_POINT_new(group.get()));
  const Number order(BN_new()), x(BN_new()), y(BN_new()), order_less_one(BN_new());
  if (!point || !order || !x || !y || !order_less_one) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(octets.data());
  if (EC_POINT_oct2point(group.get(), point.get(), data, octets.size(), context.get()) != 1) return false;
  if (EC_POINT_is_at_infinity(group.get(), point.get())) return false;
  if (EC_GROUP_get_order(group.get(), order.get(), context.get()) != 1 ||
      EC_POINT_get_affine_coordinates(group.get(), point.get(), x.get(), y.get(), context.get()) != 1)
    return false;
  const int half = BN_num_bits(order.get()) / 2;
  if (BN_num_bits(x.get()) <= half || BN_num_bits(y.get()) <= half) return false;
  if (BN_sub(order_less_one.get(), order.get(), BN_value_one()) != 1) return false;
  return BN_cmp(x.get(), order_less_one.get()) < 0 && BN_cmp(y.get(), order_less_one.get()) < 0;
}

// The public fields of a plain key of `type`, rewritten into `out` in canonical form.
bool read_key_fields(ssh_keytypes_e type, WireReader& in, WireWriter& out) {
  switch (type) {
    case SSH_KEYTYPE_ED25519:
    case SSH_KEYTYPE_SK_ED25519: {
      const auto key = in.string();
      if (!key || key->size() != k_ed25519_key_length) return false;
      out.string(*key);
      break;
    }
    case SSH_KEYTYPE_ECDSA_P256:
    case SSH_KEYTYPE_ECDSA_P384:
    case SSH_KEYTYPE_ECDSA_P521:
    case SSH_KEYTYPE_SK_ECDSA: {
      const CurveOf* curve = nullptr;
      for (const auto& entry : k_curves)
        if (entry.type == type) curve = &entry;
      const auto curve_name = in.text();
      const auto point = in.string();
      if (!curve_name || *curve_name != curve->name || !point || !valid_ec_point(curve->nid, *point)) return false;
      out.string(*curve_name);
      out.string(*point);
      break;
    }
    case SSH_KEYTYPE_DSS:
    case SSH_KEYTYPE_RSA: {
      const int count = type == SSH_KEYTYPE_DSS ? 4 : 2;
      std::string_view last;
      for (int i = 0; i < count; ++i) {
        const auto number = in.bignum();
        if (!number) return false;
        out.bignum(*number);
        last = *number;
      }
      if (type == SSH_KEYTYPE_RSA && bit_count(last) < k_smallest_rsa_modulus_bits) return false;
      break;
    }
    default:
      return false;
  }
  if (type == SSH_KEYTYPE_SK_ED25519 || type == SSH_KEYTYPE_SK_ECDSA) {
    const auto application = in.text();
    if (!application) return false;
    out.string(*application);
  }
  return true;
}

// What follows the key in a certificate: serial, type, key id,
// principals, validity, options, extensions, reserved, then the signing
// key (a plain key) and the signature. The signature is not verified:
// this tool trusts no certificate.
bool read_certificate_fields(WireReader& in) {
  if (!in.integer(8) || !in.integer(4) || !in.text()) return false;
  if (!in.string() || !in.integer(8) || !in.integer(8)) return false;
  if (!in.string() || !in.string() || !in.string()) return false;
  const auto signing_key = in.string();
  if (!signing_key || !in.string()) return false;
  const auto signer = read_public_key_blob(*signing_key);
  return signer && !is_certificate_type(signer->type);
}

}  // namespace

bool is_certificate_type(ssh_keytypes_e type) {
  return plain_type(type) != type;
}

std::optional<ssh_keytypes_e> key_type_of_field(std::string_view name) {
  for (const auto& entry : k_type_names)
    if (entry.name == name) return entry.type;
  return std::nullopt;
}

std::optional<PublicKey> read_public_key_blob(std::string_view blob) {
  WireReader in(blob);
  const auto name = in.text();
  if (!name) return std::nullopt;
  const auto type = key_type_of_blob_name(*name);
  if (!type) return std::nullopt;
  if (is_certificate_type(*type) && !in.string()) return std::nullopt;  // the nonce
  WireWriter out;
  out.string(first_name_of(plain_type(*type)));
  if (!read_key_fields(plain_type(*type), in, out)) return std::nullopt;
  if (is_certificate_type(*type) && !read_certificate_fields(in)) return std::nullopt;
  if (!in.empty()) return std::nullopt;
  return PublicKey{*type, out.take()};
}

std::optional<PublicKey> read_known_hosts_key(std::string_view type_field, std::string_view base64) {
  const auto type = key_type_of_field(type_field);
  if (!type) return std::nullopt;
  const auto blob = decode_base64(base64);
  if (!blob) return std::nullopt;
  auto key = read_public_key_blob(*blob);
  if (!key || key->type != *type) return std::nullopt;
  return key;
}

}  // namespace remote_backup
