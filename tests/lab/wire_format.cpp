/*
 * Converts public keys between their text line, base64 and SSH wire form. A test can take a line
 * from key_line_of_fixture(), get its blob with blob_of_key_line(), split that with wire_fields(),
 * change a field and put it together again with wire_blob() and base64_encode().
 */
#include "lab/wire_format.h"

#include <algorithm>
#include <cstdint>

#include "lab/temporary_directory.h"
#include "lab/test_identities.h"

namespace lab {
namespace {

constexpr std::string_view k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string wire_string(std::string_view value) {
  std::string wire;
  const auto length = static_cast<std::uint32_t>(value.size());
  // Length first, four bytes, highest byte first: 7 becomes 00 00 00 07.
  for (int shift = 24; shift >= 0; shift -= 8) wire += static_cast<char>(length >> shift & 0xff);
  return wire.append(value);
}

std::vector<std::string> wire_fields(std::string_view blob) {
  std::vector<std::string> fields;
  while (blob.size() >= 4) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(blob[i]);
    // A field that claims more than is left ends the split; the fields before it are still
    // returned. The loop condition keeps the subtraction from wrapping.
    if (length > blob.size() - 4) break;
    fields.emplace_back(blob.substr(4, length));
    blob.remove_prefix(4 + length);
  }
  return fields;
}

std::string wire_blob(const std::vector<std::string>& fields) {
  std::string blob;
  for (const auto& field : fields) blob += wire_string(field);
  return blob;
}

std::string base64_encode(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t j = 0; j < 3; ++j)
      group = group << 8 | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    // `count` bytes fill count + 1 digits and the rest is padding: the single byte "M" gives
    // "TQ==".
    for (std::size_t j = 0; j < 4; ++j) text += j <= count ? k_alphabet[group >> (18 - 6 * j) & 0x3f] : '=';
  }
  return text;
}

std::string base64_decode(std::string_view text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const std::size_t value = k_alphabet.find(c);
    // Skips the '=' padding, and any other character outside the alphabet.
    if (value == std::string_view::npos) continue;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    // A byte goes out once eight bits are there. "TQ" brings twelve: one byte comes out and the
    // four spare bits are dropped.
    if ((count += 6) >= 8) bytes += static_cast<char>(bits >> (count -= 8) & 0xff);
  }
  return bytes;
}

std::string key_line_of_fixture(const std::string& fixture) {
  const std::string text = read_file(test_key_fixture(fixture));
  // Cuts at the space or newline after the base64 text, so the file's comment is left out.
  return text.substr(0, text.find_first_of(" \n", text.find(' ') + 1));
}

std::string blob_of_key_line(const std::string& line) {
  const std::size_t start = line.find(' ') + 1;
  // Without a comment find() gives npos, and substr() then takes all that remains.
  return base64_decode(line.substr(start, line.find(' ', start) - start));
}

}  // namespace lab
