// Credentials for mail submission, kept out of the settings store in a file of the user's alone.
//
// QUILLORA_HOME/credentials (mode 0600) holds one line per mail server: the server's address as
// the "Client"/"Transport" setting names it, without user information, then blanks, the user
// name, blanks, and the password (the rest of the line, blanks included):
//
//   smtp://mail.example.org:587 ann correct horse battery staple
//
// Empty lines and lines that begin with "#" are skipped. Addresses and passwords never appear in
// messages or traces with their user information: RedactAddress leaves it out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillora::pim {

struct SmtpLogin {
  std::string url;  // the address without user information ("smtp://host:587")
  std::string user;
  std::string password;
};

/// The address with its user information ("ann:secret@") split off and percent-decoded.
SmtpLogin SplitSmtpAddress(std::string_view address);
/// The address as messages and traces may show it: without its user information.
std::string RedactAddress(std::string_view address);
/// The path of the credentials file.
std::string CredentialsFile();
/// The login for a server address: the user and password the credentials file gives for it,
/// else those written in the address itself; none when neither has them.
SmtpLogin SmtpLoginFor(std::string_view address);
/// The password kept for a server address (without regard to its user information and letter
/// case) and user; nullopt when the credentials file keeps none.
std::optional<std::string> PasswordFor(std::string_view address, std::string_view user);
/// Keeps the password for a server address and user in the credentials file, replacing the one
/// kept for them before; the file's other lines stay. Error when the file cannot be written
/// (nothing is changed then), or when the user or password holds a line break (or the user a
/// blank): the file's lines could not hold them.
void StoreLogin(std::string_view address, std::string_view user, std::string_view password);
/// Forgets the password of a server address and user; false when none was kept. Error when the
/// file cannot be written.
bool ForgetLogin(std::string_view address, std::string_view user);
/// Moves a password written in the transport setting into the credentials file and stores the
/// setting without its user information, so the password is kept only in the private file.
/// Gives the line that says so, or "" when there was nothing to move (or it could not be moved:
/// the setting is then left as it was).
std::string MovePasswordOutOfSettings();

}  // namespace quillora::pim
