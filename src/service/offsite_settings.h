#pragma once

#include <string>
#include <string_view>

namespace remote_backup {

// Where an instance's encrypted copies go, from its file: OFFSITE=REMOTE:PATH
// (REMOTE a remote of the account's rclone.conf) and AGE_RECIPIENTS=FILE (age
// public keys, one a line).
struct OffsiteSettings {
  std::string remote_path;
  std::string recipients_file;
};

struct OffsiteChoice {
  enum class Kind {
    none,                // no OFFSITE: no off-site step at all
    without_recipients,  // OFFSITE but no AGE_RECIPIENTS: nothing leaves in clear
    invalid,             // a value that cannot be used: the unit fails
    upload,
  };
  Kind kind = Kind::none;
  OffsiteSettings settings;
  // For the journal, when kind is without_recipients or invalid.
  std::string message;
};

OffsiteChoice choose_offsite(std::string_view offsite, std::string_view recipients_file);

// REMOTE:PATH and a name in it: "far:" + "x" is "far:x", "far:a" + "x" is "far:a/x".
std::string remote_object_path(std::string_view remote_path, std::string_view name);

}  // namespace remote_backup
