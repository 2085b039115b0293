#pragma once

#include <string>

#include "service/retention_plan.h"

namespace remote_backup {

// Why an archive stays or goes, as the plan and the journal say it:
//   "parmi les 3 dernières bonnes archives (KEEP=3)"
std::string describe_reason(const PlannedArchive& archive, const RetentionPolicy& policy);

// The rules set, as the plan's first line says them: "KEEP=3 KEEP_DAILY=7",
// or "aucune" when none is.
std::string describe_policy(const RetentionPolicy& policy);

// What `--plan INSTANCE` prints: the rules, then one line an archive,
// newest first, what is done to it, its name and why:
//   Règles : KEEP=3 KEEP_DAILY=7
//   garder    backup_20270103_010000.tar.gz  parmi les 3 dernières bonnes archives (KEEP=3)
//   supprimer backup_20261201_010000.tar.gz  au-delà de toutes les règles
// and a line of its own when the folder holds no archive.
std::string format_retention_plan(const RetentionPlan& plan);

}  // namespace remote_backup
