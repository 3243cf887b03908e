// The item commands: opening, showing, closing, deleting, moving, copying and flagging items, and
// the branches by item type and version.
#include <optional>
#include <string>

#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/files.h"

namespace quillora::outlook {
namespace {

// Bytes a name made from a subject keeps, leaving room for an extension within the 255 bytes a
// file name may have.
constexpr size_t kLongestFileName = 200;

}  // namespace

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::OpenItem(Value& params) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::DisplayItem(Value& source) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::CloseItem(Value& target) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::DeleteItem(Value& target) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::MoveItem(Value& source, Value& target) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::CopyItem(Value& source, Value& target) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::Flag(Value& source, Value& target) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::FollowUp(Value& params) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::BranchToItemType(Value& params) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::BranchToVersion() {}

// ---- routines shared with the sending, filing and task functions ----------------------------

std::string QLOutlook::StripReplyPrefix(std::string_view text) {
  std::string subject(text);
  // Any two characters count as a prefix: "RE: ", "FW: ", "AW: "; "Fwd: " does not.
  while (Mid(subject, 3, 2) == ": ") subject = Mid(subject, 5);
  return subject;
}

std::string QLOutlook::SubjectToFileName(std::string_view text) {
  std::string name = StripReplyPrefix(text);
  name = ReplaceAll(name, "*", "");
  name = ReplaceAll(name, "\\", " - ");
  name = ReplaceAll(name, "/", " - ");
  name = ReplaceAll(name, "?", "");
  name = ReplaceAll(name, ":", " - ");
  // A subject comes from mail: what a file name cannot hold goes too, so that the name joined
  // to a folder is one plain name in that folder.
  std::string plain;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '|') continue;
    plain += static_cast<char>(c);
  }
  if (plain.find_first_not_of(". ") == std::string::npos) return "";  // "..", ". .": a folder
  if (plain.size() > kLongestFileName) {
    size_t cut = kLongestFileName;
    while (cut > 0 && (static_cast<unsigned char>(plain[cut]) & 0xC0) == 0x80) --cut;
    plain.resize(cut);
  }
  return plain;
}

std::string QLOutlook::ExpandPath(std::string_view text) const {
  if (size_t at = InStrNoCase(text, "RootPath"); at > 0) {
    return program_.root_path + Mid(text, at + 8);
  }
  if (size_t at = InStrNoCase(text, "WinPath"); at > 0) {
    return platform::GetEnv("windir") + Mid(text, at + 7);
  }
  return std::string(text);
}

bool QLOutlook::IsReceivedItem(const pim::ItemPtr& item) {
  if (!item) return true;
  std::optional<Date> created, received;
  pim::Try([&] { created = item->CreationTime(); });
  // Only mail and posts have a received time; for the other classes it cannot be read.
  if (auto mail = std::dynamic_pointer_cast<pim::MailItem>(item)) {
    pim::Try([&] { received = mail->ReceivedTime(); });
  } else if (auto post = std::dynamic_pointer_cast<pim::PostItem>(item)) {
    pim::Try([&] { received = post->ReceivedTime(); });
  }
  if (!created || !received) return true;
  return created->serial > received->serial;
}

bool QLOutlook::IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (name.find_first_not_of(". ") == std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace quillora::outlook
