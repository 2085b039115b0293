#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lab {

// The SSH wire form of a public key, as tests build and break keys.
std::string wire_string(std::string_view value);
// The length-prefixed strings of `blob`, every one of which public keys are made.
std::vector<std::string> wire_fields(std::string_view blob);
std::string wire_blob(const std::vector<std::string>& fields);

std::string base64_encode(std::string_view bytes);
std::string base64_decode(std::string_view text);  // of well-formed text only

// "type base64" of the lab's public key file `fixture` (in tests/lab/keys).
std::string key_line_of_fixture(const std::string& fixture);

// The blob of a "type base64 [comment]" public key line.
std::string blob_of_key_line(const std::string& line);

}  // namespace lab
