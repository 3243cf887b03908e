// The setup bootstrap, run from the distribution folder.
#pragma once

#include <string>
#include <vector>

namespace quillora::setup {

/// Starts qlsetup from a temporary copy with the switches given ("/s FILE", "/q FILE") and the
/// three paths it needs; qlsetup's exit status, or 2 with *error set when it cannot be started.
int RunBootstrap(const std::vector<std::string>& switches, std::string* error);

}  // namespace quillora::setup
