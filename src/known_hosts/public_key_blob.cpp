/*
 * Turns an SSH wire-form public key into its type and one canonical blob, so that comparing two
 * keys is comparing strings. read_known_hosts_key decodes the base64 for read_public_key_blob,
 * which reads the type name, has read_key_fields check and copy the key, and accepts the blob only
 * if nothing is left over. One WireReader keeps its place between the helpers, so they must run in
 * the order of the fields on the wire.
 */
#include "known_hosts/public_key_blob.h"

#include <bit>

#include "known_hosts/base64.h"
#include "known_hosts/ecdsa_point.h"
#include "known_hosts/key_type_names.h"
#include "known_hosts/wire_format.h"

namespace remote_backup {
namespace {

constexpr std::size_t k_smallest_rsa_modulus_bits = 1024;
constexpr std::size_t k_ed25519_key_length = 32;

// `magnitude` must come without leading zero bytes, as bignum() returns it: 128 bytes starting
// with 0x80 give 127 * 8 + 8 = 1024 bits, starting with 0x7f only 1023, which is below the RSA
// minimum.
std::size_t bit_count(std::string_view magnitude) {
  if (magnitude.empty()) return 0;
  return (magnitude.size() - 1) * 8 + std::bit_width(static_cast<unsigned>(static_cast<unsigned char>(magnitude[0])));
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
      const auto curve_name = in.text();
      const auto point = in.string();
      // The type name has already fixed the curve, so a blob that names another one contradicts
      // itself and is refused.
      if (!curve_name || *curve_name != curve_name_of(type) || !point || !is_valid_ecdsa_point(type, *point))
        return false;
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
      // RSA sends the exponent first and the modulus second, so `last` is the modulus here.
      if (type == SSH_KEYTYPE_RSA && bit_count(last) < k_smallest_rsa_modulus_bits) return false;
      break;
    }
    default:
      return false;
  }
  // Both security key types carry an application string after the key; copying it keeps keys that
  // differ only there unequal.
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

std::optional<PublicKey> read_public_key_blob(std::string_view blob) {
  WireReader in(blob);
  const auto name = in.text();
  if (!name) return std::nullopt;
  const auto type = key_type_of_blob_name(*name);
  if (!type) return std::nullopt;
  if (is_certificate_type(*type) && !in.string()) return std::nullopt;  // the nonce
  WireWriter out;
  // A certificate gets the plain name too, which gives it the same canonical blob as the key it
  // certifies; only `type` tells them apart.
  out.string(canonical_type_name(plain_type(*type)));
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
