// Credentials for mail submission: the private credentials file and addresses without their
// user information.
#include "pim/credentials.h"

#include <cctype>
#include <vector>

#include <algorithm>

#include "common/text.h"
#include "pim/outlook_model.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace quillora::pim {
namespace {

// Splits the user information off a mail server address, looks up the login in the credentials
// file, and moves a password from the transport setting into that file. UserInfo finds the range
// that WithoutUserInfo cuts out and SplitSmtpAddress decodes, so both agree on where it lies. The
// address without user information is the key: lines of the file are matched to it ignoring case.
// SmtpLoginFor reads the file anew on each call, so a line just moved there counts from the next
// lookup.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there and valid, else the "%" is kept as an ordinary character: "%40"
    // gives 4 * 16 + 0 = 64, "@", while "50%" and "%4g" stay as they are.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Where the user information of an address lies: [begin, end) including its "@"; begin == end
// when it has none.
std::pair<size_t, size_t> UserInfo(std::string_view address) {
  size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return {0, 0};
  size_t begin = scheme + 3;
  size_t end = address.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = address.size();
  size_t at = address.substr(begin, end - begin).rfind('@');
  if (at == std::string_view::npos) return {begin, begin};
  return {begin, begin + at + 1};
}

std::string WithoutUserInfo(std::string_view address) {
  auto [begin, end] = UserInfo(address);
  std::string out(address);
  out.erase(begin, end - begin);
  return out;
}

// One line of the credentials file, split; server empty for lines that hold no login.
struct LoginLine {
  std::string_view server, user, password;
};

LoginLine SplitLine(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] == '#') return {};
  line.remove_prefix(start);
  size_t blank = line.find_first_of(" \t");
  if (blank == std::string_view::npos) return {};
  LoginLine out;
  out.server = line.substr(0, blank);
  std::string_view rest = line.substr(blank);
  rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
  size_t user_end = rest.find_first_of(" \t");
  out.user = rest.substr(0, user_end);
  if (user_end != std::string_view::npos) {
    std::string_view password = rest.substr(user_end);
    password.remove_prefix(std::min(password.size(), password.find_first_not_of(" \t")));
    out.password = password;
  }
  return out;
}

bool SameLogin(const LoginLine& line, std::string_view address, std::string_view user) {
  return !line.server.empty() &&
         EqualsNoCase(WithoutUserInfo(line.server), WithoutUserInfo(address)) && line.user == user;
}

// Rewrites the credentials file without the line of that address and user, with added at its
// end when not empty. Gives whether such a line was there.
bool ReplaceLogin(std::string_view address, std::string_view user, const std::string& added) {
  std::string kept;
  bool found = false;
  if (auto text = platform::ReadFile(CredentialsFile())) {
    for (const std::string& line : Split(*text, "\n")) {
      if (SameLogin(SplitLine(line), address, user)) {
        found = true;
        continue;
      }
      if (!line.empty()) kept += line + "\n";
    }
  }
  if (!found && added.empty()) return false;
  kept += added;
  platform::FileWriteBatch batch;
  if (!platform::WriteFileAtomic(CredentialsFile(), kept))
    throw Error("cannot write the credentials file " + CredentialsFile());
  return found;
}

}  // namespace

std::optional<std::string> PasswordFor(std::string_view address, std::string_view user) {
  auto text = platform::ReadFile(CredentialsFile());
  if (!text) return std::nullopt;
  for (const std::string& line : Split(*text, "\n")) {
    LoginLine login = SplitLine(line);
    if (SameLogin(login, address, user)) return std::string(login.password);
  }
  return std::nullopt;
}

void StoreLogin(std::string_view address, std::string_view user, std::string_view password) {
  if (user.empty() || user.find_first_of(" \t\r\n") != std::string_view::npos)
    throw Error("a user name for the credentials file must be one word");
  if (password.find_first_of("\r\n") != std::string_view::npos)
    throw Error("a password cannot hold a line break");
  ReplaceLogin(
      address, user,
      WithoutUserInfo(address) + " " + std::string(user) + " " + std::string(password) + "\n");
}

bool ForgetLogin(std::string_view address, std::string_view user) {
  return ReplaceLogin(address, user, "");
}

SmtpLogin SplitSmtpAddress(std::string_view address) {
  SmtpLogin login;
  auto [begin, end] = UserInfo(address);
  login.url = WithoutUserInfo(address);
  if (end > begin) {
    std::string_view info = address.substr(begin, end - begin - 1);
    // Split at the first colon and before decoding: a password may hold further colons, and
    // "a%3Ab:c" gives the user "a:b" with the password "c".
    size_t colon = info.find(':');
    login.user = PercentDecode(info.substr(0, colon));
    if (colon != std::string_view::npos) login.password = PercentDecode(info.substr(colon + 1));
  }
  return login;
}

std::string RedactAddress(std::string_view address) { return WithoutUserInfo(address); }

std::string CredentialsFile() { return platform::QuilloraHome() + "/credentials"; }

SmtpLogin SmtpLoginFor(std::string_view address) {
  SmtpLogin login = SplitSmtpAddress(address);
  auto text = platform::ReadFile(CredentialsFile());
  if (!text) return login;
  for (const std::string& raw : Split(*text, "\n")) {
    std::string_view line = raw;
    while (!line.empty() && (line.back() == '\r')) line.remove_suffix(1);
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] == '#') continue;
    line.remove_prefix(start);
    size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos) continue;
    std::string_view server = line.substr(0, blank);
    std::string_view rest = line.substr(blank);
    // When only blanks are left the search gives npos, which the min turns into the whole length:
    // the rest becomes empty.
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
    size_t user_end = rest.find_first_of(" \t");
    if (!EqualsNoCase(WithoutUserInfo(server), login.url)) continue;
    login.user = std::string(rest.substr(0, user_end));
    // A matching line replaces the address's login as a whole; without this, a line that names
    // only a user would be paired with the password from the address.
    login.password.clear();
    if (user_end != std::string_view::npos) {
      std::string_view password = rest.substr(user_end);
      password.remove_prefix(std::min(password.size(), password.find_first_not_of(" \t")));
      login.password = std::string(password);
    }
    break;
  }
  return login;
}

std::string MovePasswordOutOfSettings() {
  std::string transport =
      Trim(platform::GetSetting(platform::kApplication, "Client", "Transport", ""));
  SmtpLogin login = SplitSmtpAddress(transport);
  if (login.password.empty()) return "";
  // The credentials file keeps its other servers; this server's line is replaced.
  std::string kept;
  if (auto text = platform::ReadFile(CredentialsFile())) {
    for (const std::string& line : Split(*text, "\n")) {
      std::string_view trimmed = line;
      size_t blank = trimmed.find_first_of(" \t");
      bool same = !trimmed.empty() && trimmed[0] != '#' && blank != std::string_view::npos &&
                  EqualsNoCase(WithoutUserInfo(trimmed.substr(0, blank)), login.url);
      if (!same && !line.empty()) kept += line + "\n";
    }
  }
  // Written in decoded form, because SmtpLoginFor takes the fields of a line as they stand.
  kept += login.url + " " + login.user + " " + login.password + "\n";
  {
    // On disk under its name before the settings let go of the password.
    platform::FileWriteBatch batch;
    if (!platform::WriteFileAtomic(CredentialsFile(), kept)) return "";
  }
  // If this fails, the password is in both places; a later call replaces the line just written
  // instead of adding a second.
  if (!platform::SaveSetting(platform::kApplication, "Client", "Transport", login.url)) return "";
  platform::CompactSettings();  // the old value is not left in the database's free pages
  return "the password of the transport " + login.url + " was moved from the settings to " +
         CredentialsFile();
}

}  // namespace quillora::pim
