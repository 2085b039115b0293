#pragma once

#include <array>
#include <string_view>

namespace remote_backup {

struct OptionDefinition {
  std::string_view name;
  std::string_view placeholder;
  bool required;
  std::string_view help;
};

// An option's place in `k_options`.
enum OptionIndex { k_hostname, k_port, k_username, k_password, k_private_key, k_remote_folder, k_local_folder };

// The seven options that take a value, in the order the help lists them;
// the help option stands apart, as it takes none.
constexpr std::array<OptionDefinition, 7> k_options{{
    {"--hostname", "HOSTNAME", true, "Adresse de la machine distante"},
    {"--port", "PORT", false, "Port SSH (par défaut : 22)"},
    {"--username", "USERNAME", true, "Nom d'utilisateur SSH"},
    {"--password", "PASSWORD", false, "Mot de passe SSH (optionnel si une clé SSH est configurée)"},
    {"--private-key", "PRIVATE_KEY", false, "Chemin vers la clé privée SSH (optionnel)"},
    {"--remote-folder", "REMOTE_FOLDER", true, "Dossier à archiver sur la machine distante"},
    {"--local-folder", "LOCAL_FOLDER", true, "Dossier local pour stocker l'archive"},
}};

constexpr std::string_view k_help_long = "--help";
constexpr std::string_view k_help_short = "-h";

}  // namespace remote_backup
