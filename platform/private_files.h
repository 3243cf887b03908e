// Files another local user must not be able to steer: a private folder nobody can guess or
// make first, a program copied into it and run from the very file written, and removal that
// never follows a link.
//
// Every path here is a host path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

/// Makes a new folder parent/prefix + six random characters with mode 0700 (mkdtemp) and checks
/// that it is a folder of this user's, no link, that only the user may enter. Its path, "" on
/// failure.
std::string MakePrivateFolder(std::string_view parent, std::string_view prefix);
/// Lets the user run a file of theirs (mode 0755; a link is not followed).
bool MakeExecutable(std::string_view path);
/// True when path is a symbolic link (it is not followed).
bool IsLink(std::string_view path);
/// True when path is a folder (not a link to one) owned by this user that nobody else may enter
/// or write to.
bool IsPrivateFolder(std::string_view path);

/// Copies source to the new file folder/name (created, never replaced, never through a link;
/// mode 0700), then starts that very file, the one written, with the arguments and waits for
/// it to end. While it runs, SIGINT and SIGQUIT are ignored here (the program answers the
/// keys itself) and SIGTERM and SIGHUP are passed on to it. The exit status (128 + the signal
/// when one ended it); nullopt with *error set when it cannot be copied or started.
std::optional<int> RunPrivateCopy(const std::string& source, const std::string& folder,
                                  const std::string& name, const std::vector<std::string>& args,
                                  std::string* error);

/// How a removal below a folder went.
enum class Removed {
  kDone,         // the file, link or empty folder is gone
  kMissing,      // there was nothing of the name
  kNotEmpty,     // a folder that still holds something stays
  kThroughLink,  // a folder on the way is a link (or no folder): nothing was touched
  kFailed,       // the system refused
};
/// Removes base/relative without following any link on the way: every folder from base down is
/// opened as a folder and not as a link, and the last name is removed itself (a link goes, not
/// what it names). A folder is removed only when empty. relative is made of plain names
/// separated by "/"; "." and ".." are refused as kThroughLink.
Removed RemoveBelow(const std::string& base, const std::string& relative);
/// The same for a file whose name it does not know in full: every entry of the folder
/// base/relative whose name starts with prefix and ends with suffix (links included, folders
/// not).
void RemoveMatchingBelow(const std::string& base, const std::string& relative,
                         std::string_view prefix, std::string_view suffix);
/// Removes the folder base/relative and everything in it, never following a link (a link in
/// it goes itself). True when it is gone.
bool RemoveTreeBelow(const std::string& base, const std::string& relative);

}  // namespace quillora::platform
