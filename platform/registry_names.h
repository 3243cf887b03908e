// How the registry hive spells and compares names of keys and values.
//
// Names are kept in UTF-8. A name handed in that is not well-formed UTF-8 is code-page text
// (1252: the settings of scripts, what an earlier version stored) and is taken as the letters it
// stands for there, so that one name has one stored form whichever way it arrives. Names compare
// as Windows compares them: each letter folded to upper case over the Basic Multilingual Plane.
#pragma once

#include <string>
#include <string_view>

namespace quillora::platform {

/// The name as the hive stores it: itself when it is UTF-8, else its code-page letters in UTF-8.
std::string StoredRegistryName(std::string_view name);
/// The form two names share exactly when they are the same name to the registry.
std::string FoldedRegistryName(std::string_view name);
/// The order in which the registry lists subkeys: by their UTF-16 units, each letter taken in
/// lower case (so "_x" comes before "A", as the registry editor exports them).
bool RegistryNameBefore(std::string_view a, std::string_view b);

}  // namespace quillora::platform
