// Mail accounts: the servers (or the Maildir) a store of the client is kept in step with.
//
// An account is kept in the settings store, so that a .reg file can list it: the section
// "Accounts" names every account, in the order they were added (its keys), and the section
// "Accounts\NAME" holds the account's user and addresses:
//
//   [HKEY_CURRENT_USER\Software\VB and VBA Program Settings\Quillora\Accounts\Work]
//   "User"="ann"
//   "IMAP"="imaps://mail.example.org"
//   "SMTP"="smtps://mail.example.org:465"
//
// The password is never among them: it is kept with the login for each server address (see
// credentials.h). The first account is the client's default store; every further one has a store
// of its own, named after it (see account_stores.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::pim {

struct Account {
  std::string name;
  std::string user;
  std::string imap;     // "imaps://host[:port]" or "imap://host[:port]" (STARTTLS); "" for none
  std::string smtp;     // "smtps://host[:port]" or "smtp://host[:port]"
  std::string maildir;  // a Maildir kept by a syncer (a host path)
  std::string caldav;   // "https://..." of the calendar home
  std::string carddav;  // "https://..." of the address book home
  /// "SHA256:<hex>" of the only certificate to take from the account's servers instead of one
  /// the system trusts (a self-signed server); "" to take only trusted ones.
  std::string pin;
};

/// Why a name cannot name an account ("" when it can): it must have 1 to 64 characters, none of
/// them a control character, "\", "/" or ";", and not begin with "." or a blank.
std::string AccountNameProblem(std::string_view name);

/// Why an address cannot be used for that kind of server ("" when it can). kind is "imap",
/// "smtp", "caldav" or "carddav"; the address must have a scheme the kind speaks, a host, and
/// no user information (the user is given apart).
std::string AccountAddressProblem(std::string_view kind, std::string_view address);

/// Why an account cannot be saved as it is ("" when it can): its name, or one of its addresses.
std::string AccountProblem(const Account& account);

/// Every account, in the order they were added (the first is the default store's).
std::vector<Account> LoadAccounts();
/// The account of that name (without regard to case); nullopt when there is none.
std::optional<Account> FindAccount(std::string_view name);
/// Saves an account, new ones after those there; an existing one keeps its place. Error when
/// the name or an address cannot be used, or the settings cannot be written (nothing is then
/// changed).
void SaveAccount(const Account& account);
/// Removes an account's settings (not its password, nor anything in the store); false when
/// there was no such account. Error when the settings cannot be written.
bool RemoveAccountSettings(std::string_view name);

/// The server addresses of an account, in the order imap, smtp, caldav, carddav, without the
/// empty ones: the addresses its password is kept for.
std::vector<std::string> AccountServers(const Account& account);

/// The password of an account for one of its servers (as AccountServers names them); "" when
/// none is kept.
std::string AccountPassword(const Account& account, std::string_view server);

}  // namespace quillora::pim
