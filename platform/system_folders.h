// The folders this platform gives the Windows names: the Windows and system folders, Program
// Files and Common Files, and the shell's "Shell Folders", as the emulated registry holds them.
//
// They follow the freedesktop layout of the user's home, so that an installation by a user
// writes nothing outside that home and the state folder:
//   Windows folder      $QUILLORA_HOME/windows           system folder  .../windows/system32
//   ProgramFilesDir     $XDG_DATA_HOME/programs          CommonFilesDir .../programs/Common Files
//   Programs            $XDG_DATA_HOME/applications      Startup        $XDG_CONFIG_HOME/autostart
//   SendTo, Desktop, Start Menu, Personal, Templates, Favorites, Recent: under $QUILLORA_HOME
// (XDG_DATA_HOME defaults to ~/.local/share, XDG_CONFIG_HOME to ~/.config). All values are
// Windows-style paths (the home folder is drive C:).
#pragma once

#include <string>

namespace quillora::platform {

/// The Windows folder and the system folder (Windows-style, no trailing "\"); both are created.
std::string WindowsFolder();
std::string SystemFolder();

/// Writes the folder values that the registry of a fresh machine holds and that are missing:
/// HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion" "ProgramFilesDir" and
/// "CommonFilesDir" (with its keys "Uninstall", "SharedDLLs" and "App Paths", which every
/// machine has), and HKEY_CURRENT_USER "...\Explorer\Shell Folders" with the folders above (those
/// under the state folder are created, and so are the Windows and system folders). Values already
/// there are left as they are.
/// False when the registry cannot be written.
bool EnsureSystemFolders();

}  // namespace quillora::platform
