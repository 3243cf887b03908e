// Mail accounts kept in the settings store.
#include "pim/accounts.h"

#include "common/text.h"
#include "pim/credentials.h"
#include "pim/outlook_model.h"
#include "platform/settings.h"

namespace quillora::pim {
namespace {

// Maps accounts to and from the settings store and checks them before they are written. Nothing is
// cached: a lookup by name loads every account again, so it sees what was last saved. Saving runs
// the name and address checks first, then writes the list entry and the account's own section in
// one transaction; removal deletes both the same way.
constexpr std::string_view kAccounts = "Accounts";

std::string SectionOf(std::string_view name) { return "Accounts\\" + std::string(name); }

// The keys of an account's section and the field each fills.
struct Field {
  const char* key;
  std::string Account::*member;
};
// Loading and saving both walk this table, so a field added here is read and written without
// further code. Changing a key leaves values saved under the old one unread.
constexpr Field kFields[] = {
    {"User", &Account::user},       {"IMAP", &Account::imap},     {"SMTP", &Account::smtp},
    {"Maildir", &Account::maildir}, {"CalDAV", &Account::caldav}, {"CardDAV", &Account::carddav},
    {"Pin", &Account::pin},
};

// What the account serves, as the section "Accounts" shows it beside the name.
std::string KindsOf(const Account& account) {
  // Made afresh at each save and for display alone: LoadAccounts takes the addresses from the
  // account's own section. An account with just imap and smtp shows "IMAP SMTP".
  std::vector<std::string> kinds;
  if (!account.imap.empty()) kinds.push_back("IMAP");
  if (!account.smtp.empty()) kinds.push_back("SMTP");
  if (!account.maildir.empty()) kinds.push_back("Maildir");
  if (!account.caldav.empty()) kinds.push_back("CalDAV");
  if (!account.carddav.empty()) kinds.push_back("CardDAV");
  return Join(kinds, " ");
}

}  // namespace

std::string AccountNameProblem(std::string_view name) {
  if (name.empty()) return "an account needs a name";
  if (name.size() > 64) return "an account name has at most 64 characters";
  // Must follow the empty test, since name[0] and back() need at least one character.
  if (name[0] == '.' || name[0] == ' ' || name.back() == ' ')
    return "an account name cannot begin with \".\" nor begin or end with a blank";
  // Unsigned, so that UTF-8 bytes above 0x7f do not compare as negative and count as control
  // characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '/' || c == ';')
      return "an account name cannot hold control characters, \"\\\", \"/\" or \";\"";
  }
  return "";
}

std::string AccountAddressProblem(std::string_view kind, std::string_view address) {
  // A kind not matched below leaves this empty, so its addresses are all refused.
  std::vector<std::string_view> schemes;
  if (kind == "imap") schemes = {"imaps", "imap"};
  if (kind == "smtp") schemes = {"smtps", "smtp"};
  if (kind == "caldav" || kind == "carddav") schemes = {"https", "http"};
  size_t colon = address.find("://");
  std::string scheme = colon == std::string_view::npos ? "" : LCase(address.substr(0, colon));
  bool known = false;
  for (auto s : schemes) known = known || scheme == s;
  if (!known) {
    std::string list;
    for (auto s : schemes) list += (list.empty() ? "" : " or ") + std::string(s) + "://HOST";
    return "\"" + std::string(address) + "\" is no " + std::string(kind) + " address (" + list +
           "[:PORT])";
  }
  std::string_view rest = address.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos)
    return "give the user with --user, not in the address";
  if (authority.empty() || authority[0] == ':')
    return "\"" + std::string(address) + "\" names no host";
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f)
      return "\"" + std::string(address) + "\" holds a blank or control character";
  }
  return "";
}

std::vector<Account> LoadAccounts() {
  std::vector<Account> accounts;
  for (const auto& [name, kinds] : platform::GetAllSettings(platform::kApplication, kAccounts)) {
    Account account;
    account.name = name;
    std::string section = SectionOf(name);
    for (const Field& field : kFields)
      account.*field.member = platform::GetSetting(platform::kApplication, section, field.key, "");
    accounts.push_back(std::move(account));
  }
  return accounts;
}

std::optional<Account> FindAccount(std::string_view name) {
  for (auto& account : LoadAccounts()) {
    // Names differing only in case count as the same account, and the first in stored order wins.
    if (EqualsNoCase(account.name, name)) return account;
  }
  return std::nullopt;
}

std::string AccountProblem(const Account& account) {
  if (std::string problem = AccountNameProblem(account.name); !problem.empty()) return problem;
  const std::pair<const char*, const std::string*> addresses[] = {{"imap", &account.imap},
                                                                  {"smtp", &account.smtp},
                                                                  {"caldav", &account.caldav},
                                                                  {"carddav", &account.carddav}};
  for (const auto& [kind, address] : addresses) {
    // An empty address means the account has no such server, which is no problem.
    if (address->empty()) continue;
    if (std::string problem = AccountAddressProblem(kind, *address); !problem.empty())
      return problem;
  }
  return "";
}

void SaveAccount(const Account& account) {
  if (std::string problem = AccountProblem(account); !problem.empty()) throw Error(problem);
  // An existing account is saved under the name it has (its letter case kept).
  std::string name = account.name;
  if (auto existing = FindAccount(name)) name = existing->name;
  std::string section = SectionOf(name);
  bool saved = platform::SettingsTransaction([&] {
    if (!platform::SaveSetting(platform::kApplication, kAccounts, name, KindsOf(account)))
      return false;
    for (const Field& field : kFields) {
      const std::string& value = account.*field.member;
      // A cleared field loses its key, and LoadAccounts then reads it as "" through its default.
      bool ok = value.empty()
                    ? platform::DeleteSetting(platform::kApplication, section, field.key)
                    : platform::SaveSetting(platform::kApplication, section, field.key, value);
      if (!ok) return false;
    }
    return true;
  });
  if (!saved) throw Error("the account could not be saved: " + platform::SettingsError());
}

bool RemoveAccountSettings(std::string_view name) {
  auto account = FindAccount(name);
  if (!account) return false;
  bool removed = platform::SettingsTransaction([&] {
    // Uses the name as stored, not as the caller typed it. The list entry is deleted only once the
    // section's deletion has succeeded.
    return platform::DeleteSetting(platform::kApplication, SectionOf(account->name)) &&
           platform::DeleteSetting(platform::kApplication, kAccounts, account->name);
  });
  if (!removed) throw Error("the account could not be removed: " + platform::SettingsError());
  return true;
}

std::vector<std::string> AccountServers(const Account& account) {
  std::vector<std::string> servers;
  for (const std::string* address :
       {&account.imap, &account.smtp, &account.caldav, &account.carddav}) {
    // Equal addresses are not merged: one URL given for both caldav and carddav appears twice.
    if (!address->empty()) servers.push_back(*address);
  }
  return servers;
}

std::string AccountPassword(const Account& account, std::string_view server) {
  // The login is looked up by server address and user together, so changing either on an account
  // looks for a different one.
  return PasswordFor(server, account.user).value_or("");
}

}  // namespace quillora::pim
