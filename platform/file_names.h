// File-name rules shared by the path and listing code: comparison without letter case, the
// listing order, and the shortcut names that stand for desktop entries.
//
// Names are UTF-8; letter case is folded as Windows folds it (platform/letter_case.h). Bytes
// that are not valid UTF-8 compare as themselves.
#pragma once

#include <string>
#include <string_view>

namespace quillora::platform {

/// The name in the folded (upper-case) form used to compare names without regard to case.
std::u32string FoldName(std::string_view name);
/// True when two names are the same without regard to letter case.
bool SameNameNoCase(std::string_view a, std::string_view b);
/// Listing order: by the folded names, then by the exact bytes (so "A.QLS" comes before
/// "a.qls"). Negative, zero or positive, like strcmp.
int CompareNames(std::string_view a, std::string_view b);

/// ".lnk" and ".desktop" endings (without regard to case).
bool HasLinkEnding(std::string_view name);
bool HasDesktopEnding(std::string_view name);
/// "X.lnk" -> "X.desktop" and back; the name unchanged when it lacks the ending.
std::string LinkToDesktopName(std::string_view name);
std::string DesktopToLinkName(std::string_view name);

}  // namespace quillora::platform
