// The setup bootstrap, run from the distribution folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillora::setup {

/// The bootstrap's private temporary folder is TMP/qlsetup-XXXXXX (mode 0700); while the
/// bootstrap runs it holds the lock of the file "running" in it. qlsetup's temporary log is
/// "setup.log" there, and TMP points there for qlsetup, so that its temporaries are private too.
inline constexpr std::string_view kTempFolderPrefix = "qlsetup-";
inline constexpr std::string_view kAliveFileName = "running";
inline constexpr std::string_view kTempLogName = "setup.log";

/// Starts qlsetup from a private temporary copy with the switches given ("/s FILE", "/q FILE")
/// and the three paths it needs, and takes back what it began when it ended without finishing
/// (killed or interrupted included); qlsetup's exit status, or 2 with *error set when it cannot
/// be started.
int RunBootstrap(const std::vector<std::string>& switches, std::string* error);

/// The folder the product is installed in (host path), "" when it is not installed.
std::string InstalledRoot();

}  // namespace quillora::setup
