/*
 * Turns the JSON that rclone prints into file names, object facts and hash types. Each reader
 * parses the text, checks the kind of the top value or looks up its required members, then copies
 * out plain values. Text that does not parse and required members that are absent or of the wrong
 * kind end in an RcloneOutputError, so callers have one exception type to handle.
 */
#include "service/rclone_listing.h"

#include <nlohmann/json.hpp>

namespace remote_backup {
namespace {

nlohmann::json parsed(std::string_view text, const char* what) {
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    throw RcloneOutputError(std::string("sortie de rclone illisible (") + what + ")");
  }
}

// The reference points into `object`, which the caller must keep alive while using it. On a value
// that is not an object, find gives end(), so that case throws here as well.
const nlohmann::json& member(const nlohmann::json& object, const char* name, const char* what) {
  const auto found = object.find(name);
  if (found == object.end()) throw RcloneOutputError(std::string("sortie de rclone sans ") + name + " (" + what + ")");
  return *found;
}

}  // namespace

std::vector<std::string> listed_file_names(std::string_view lsjson_output) {
  const nlohmann::json listing = parsed(lsjson_output, "liste");
  if (!listing.is_array()) throw RcloneOutputError("sortie de rclone illisible (liste)");
  std::vector<std::string> names;
  for (const nlohmann::json& entry : listing) {
    const nlohmann::json& name = member(entry, "Name", "liste");
    const nlohmann::json& is_dir = member(entry, "IsDir", "liste");
    // One malformed entry rejects the whole listing, so a partial list is never returned.
    if (!name.is_string() || !is_dir.is_boolean()) throw RcloneOutputError("sortie de rclone illisible (liste)");
    if (!is_dir.get<bool>()) names.push_back(name.get<std::string>());
  }
  return names;
}

ObjectFacts listed_object_facts(std::string_view lsjson_stat_output) {
  const nlohmann::json object = parsed(lsjson_stat_output, "objet");
  if (!object.is_object()) throw RcloneOutputError("sortie de rclone illisible (objet)");
  const nlohmann::json& size = member(object, "Size", "objet");
  // The parser stores non-negative integers as unsigned, so a size of -1 or 1.5 is refused here
  // instead of being converted to a wrong number.
  if (!size.is_number_unsigned()) throw RcloneOutputError("sortie de rclone illisible (taille de l'objet)");
  ObjectFacts facts;
  facts.size = size.get<std::uint64_t>();
  // Hashes are optional: without the member the map stays empty and the size alone is returned.
  // Values that are not strings are skipped.
  const auto hashes = object.find("Hashes");
  if (hashes != object.end()) {
    if (!hashes->is_object()) throw RcloneOutputError("sortie de rclone illisible (empreintes)");
    for (const auto& [type, value] : hashes->items())
      if (value.is_string()) facts.hashes[type] = value.get<std::string>();
  }
  return facts;
}

std::vector<std::string> remote_hash_types(std::string_view features_output) {
  const nlohmann::json features = parsed(features_output, "fonctions du distant");
  const nlohmann::json& hashes = member(features, "Hashes", "fonctions du distant");
  if (hashes.is_null()) return {};  // a remote without hashes, as Go writes an empty list
  if (!hashes.is_array()) throw RcloneOutputError("sortie de rclone illisible (fonctions du distant)");
  std::vector<std::string> types;
  for (const nlohmann::json& type : hashes)
    if (type.is_string()) types.push_back(type.get<std::string>());
  return types;
}

}  // namespace remote_backup
