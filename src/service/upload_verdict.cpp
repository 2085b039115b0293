/*
 * Decides whether an uploaded object matches what was sent, by size first and then by each hash
 * known on both sides. The verdict carries either the reason for a mismatch or the list of what
 * was compared.
 */
#include "service/upload_verdict.h"

#include <algorithm>

#include "base/text/ascii_case.h"

namespace remote_backup {

// Picks one type at most, in the order sha256, sha1, md5; an empty result means none of them is
// offered.
std::vector<std::string> hash_to_compare(const std::vector<std::string>& remote_hash_types) {
  for (const char* type : {"sha256", "sha1", "md5"})
    if (std::find(remote_hash_types.begin(), remote_hash_types.end(), type) != remote_hash_types.end()) return {type};
  return {};
}

UploadVerdict judge_upload(const ObjectFacts& sent, const std::optional<ObjectFacts>& found) {
  UploadVerdict verdict;
  if (!found) {
    verdict.reason = "l'objet envoyé est introuvable sur le distant";
    return verdict;
  }
  if (found->size != sent.size) {
    verdict.reason =
        "l'objet distant fait " + std::to_string(found->size) + " octets, " + std::to_string(sent.size) + " envoyés";
    return verdict;
  }
  std::string compared = "taille";
  for (const auto& [type, value] : sent.hashes) {
    const auto there = found->hashes.find(type);
    // A hash missing on either side is skipped, not failed, so a match can rest on "taille" alone.
    if (value.empty() || there == found->hashes.end() || there->second.empty()) continue;
    // Hexadecimal digests may differ in letter case only, so "AB" equals "ab".
    if (ascii_lower_case(there->second) != ascii_lower_case(value)) {
      verdict.reason = "empreinte " + type + " de l'objet distant " + there->second + ", " + value + " envoyée";
      return verdict;
    }
    compared += ", " + type;
  }
  verdict.whole = true;
  verdict.compared = compared;
  return verdict;
}

}  // namespace remote_backup
