#pragma once

#include <string>

namespace remote_backup {

// `text` with A to Z made a to z and every other byte kept, whatever the
// locale: host names and hex digests compare so.
inline std::string ascii_lower_case(std::string text) {
  for (char& character : text)
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  return text;
}

}  // namespace remote_backup
