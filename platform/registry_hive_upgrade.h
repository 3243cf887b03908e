// Bringing a registry hive written by an earlier version to the stored form of this one.
#pragma once

#include "platform/database.h"

namespace quillora::platform {

/// The version of the stored form this program reads and writes. 1 folded names for ASCII and
/// Latin-1 letters only (to lower case) and kept code-page names as their bytes; 2 keeps every
/// name in UTF-8 and folds it over the Basic Multilingual Plane (registry_names.h).
inline constexpr int kHiveSchemaVersion = 2;

/// Rewrites a hive of stored form from_version (1) as kHiveSchemaVersion, inside the caller's
/// write transaction, and sets the database's user version. Every key and value keeps its id,
/// spelling, type and bytes; names that now fold alike (two keys "\u0160" and "\u0161", once
/// apart) become one: a key's subkeys and values join those of the first made, and of two
/// values the first stored stays. DatabaseError when the database fails.
void UpgradeHive(sql::Db& db, int from_version);

}  // namespace quillora::platform
