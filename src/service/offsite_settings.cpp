#include "service/offsite_settings.h"

#include <algorithm>

#include "base/text/server_text.h"

namespace remote_backup {
namespace {

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// rclone's own rule for a remote's name in rclone.conf: letters, digits,
// "_", "-", ".", "+", "@" and spaces, neither starting with "-" or a space
// nor ending with a space. A leading "-" would also read as an option, and
// the on-the-fly forms (":sftp,host=…:") would bypass rclone.conf.
bool is_remote_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.front() == ' ' || name.back() == ' ') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '+' || c == '@' || c == ' ';
  });
}

bool is_remote_path(std::string_view value) {
  const auto colon = value.find(':');
  return colon != std::string_view::npos && is_remote_name(value.substr(0, colon)) &&
         !has_control_character(value.substr(colon + 1));
}

// A value for one journal line: the server-text rule, and line feeds and
// tabs in its escaped form too, so a value cannot start a line of its own.
std::string one_line(std::string_view value) {
  std::string shown;
  for (char c : readable_server_text(value)) {
    if (c == '\n')
      shown += "\\x0a";
    else if (c == '\t')
      shown += "\\x09";
    else
      shown += c;
  }
  return shown;
}

}  // namespace

OffsiteChoice choose_offsite(std::string_view offsite, std::string_view recipients_file) {
  OffsiteChoice choice;
  if (offsite.empty()) return choice;
  const std::string shown = one_line(offsite);
  if (!is_remote_path(offsite)) {
    choice.kind = OffsiteChoice::Kind::invalid;
    choice.message = "OFFSITE=" + shown +
                     " : emplacement hors site invalide (DISTANT:CHEMIN, DISTANT étant un nom de la configuration "
                     "de rclone)";
    return choice;
  }
  if (recipients_file.empty()) {
    choice.kind = OffsiteChoice::Kind::without_recipients;
    choice.message =
        "OFFSITE=" + shown + " sans AGE_RECIPIENTS : aucune copie hors site, aucune archive ne part en clair";
    return choice;
  }
  if (!recipients_file.starts_with('/') || has_control_character(recipients_file)) {
    choice.kind = OffsiteChoice::Kind::invalid;
    choice.message =
        "AGE_RECIPIENTS=" + one_line(recipients_file) + " : fichier de destinataires age invalide (un chemin absolu)";
    return choice;
  }
  choice.kind = OffsiteChoice::Kind::upload;
  choice.settings = {std::string(offsite), std::string(recipients_file)};
  return choice;
}

std::string remote_object_path(std::string_view remote_path, std::string_view name) {
  std::string path(remote_path);
  if (!path.ends_with(':') && !path.ends_with('/')) path += '/';
  return path + std::string(name);
}

}  // namespace remote_backup
