// The Outlook session: construction, the standard folders, the counts and the newest items.
//
// Every client call is one step run with errors ignored (pim::Try): a step the client refuses
// leaves the field it would have set, and the next step runs. Null checks stand where a call on
// an object that is not there would fail the step.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/settings.h"

namespace quillora::outlook {
namespace {

// Clients older than this have an object model that lacks members the assistant uses.
constexpr double kLowestVersion = 8.5;

// The leading number of a version text: the text up to its second full stop, read as a decimal
// number ("8.5.5104" gives 8.5, "9.0.0.2711" gives 9); nullopt when that is not a number.
std::optional<double> VersionNumber(std::string_view version) {
  size_t first = version.find('.');
  size_t second = first == std::string_view::npos ? first : version.find('.', first + 1);
  return ParseNumber(version.substr(0, second));
}

// Counts are kept in 32 bits: a 16-bit count would overflow at 32,768 items, and a folder that
// large would then either read as a failed read (rebuilding the Outlook object on every command)
// or stop showing new mail as a rising count.
std::int32_t ItemCount(long count) {
  constexpr long kMost = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(count > kMost ? kMost : (count < 0 ? 0 : count));
}

// The folder's item count, or nullopt when it cannot be read.
std::optional<std::int32_t> ReadCount(const pim::FolderPtr& folder) {
  std::optional<std::int32_t> count;
  if (folder) pim::Try([&] { count = ItemCount(folder->Items()->Count()); });
  return count;
}

// The item at a 1-based position of the folder; null when it cannot be read.
pim::ItemPtr ItemAt(const pim::FolderPtr& folder, std::int32_t position) {
  pim::ItemPtr item;
  if (!folder) return item;
  pim::Try([&] { item = folder->Items()->Item(position); });
  return item;
}

// A folder's name, or nullopt when it cannot be read.
std::optional<std::string> NameOf(const pim::FolderPtr& folder) {
  std::optional<std::string> name;
  if (folder) pim::Try([&] { name = folder->Name(); });
  return name;
}

}  // namespace

QLOutlook::QLOutlook(ProgramState& program) : program_(program) {
  valid_flag_ = true;

  // Opening the client starts it when no process has its store open yet.
  pim::Try([&] { outlook_app_ = pim::OpenApplication(); });
  if (outlook_app_) pim::Try([&] { mapi_name_space_ = outlook_app_->GetNamespace("MAPI"); });
  if (mapi_name_space_) pim::Try([&] { mapi_name_space_->Logon(); });

  FindStandardFolders();

  if (trash_) pim::Try([&] { today_ = trash_->Parent(); });

  // Deliberately read in this order: Sent Items, Inbox, Outbox.
  if (auto count = ReadCount(sent_mail_)) stored_sent_mail_count_ = *count;
  if (auto count = ReadCount(inbox_)) stored_inbox_count_ = *count;
  if (auto count = ReadCount(outbox_)) stored_outbox_count_ = *count;

  if (mapi_name_space_) {
    // With no Today name no parent matches it, so every subfolder gets its parent's name.
    std::string today_name = NameOf(today_).value_or("");
    folder_index_ = pim::BuildFolderIndex(*mapi_name_space_, today_name);
  }

  if (!SessionIsUsable()) valid_flag_ = false;
}

QLOutlook::~QLOutlook() = default;

void QLOutlook::FindStandardFolders() {
  struct Role {
    const char* key;
    pim::FolderPtr* field;
    int number;
  };
  const Role roles[] = {
      {"Sent Mail", &sent_mail_, pim::olFolderSentMail},
      {"Inbox", &inbox_, pim::olFolderInbox},
      {"Journal", &journal_, pim::olFolderJournal},
      {"Outbox", &outbox_, pim::olFolderOutbox},
      {"Trash", &trash_, pim::olFolderDeletedItems},
      {"Contacts", &contacts_, pim::olFolderContacts},
      {"Calendar", &calendar_, pim::olFolderCalendar},
      {"Notes", &notes_, pim::olFolderNotes},
      {"Tasks", &tasks_, pim::olFolderTasks},
  };
  for (const Role& role : roles) {
    std::string entry_id = platform::GetSetting(platform::kApplication, "Outlook", role.key, "");
    if (!mapi_name_space_) continue;
    // A chosen folder that no longer exists falls back to the default of its role.
    if (!entry_id.empty()) {
      pim::Try([&] { *role.field = mapi_name_space_->GetFolderFromID(entry_id); });
    }
    if (!*role.field) {
      pim::Try([&] { *role.field = mapi_name_space_->GetDefaultFolder(role.number); });
    }
  }
}

bool QLOutlook::SessionIsUsable() {
  for (const pim::FolderPtr* folder : {&sent_mail_, &inbox_, &journal_, &outbox_, &trash_,
                                       &contacts_, &calendar_, &notes_, &tasks_}) {
    if (!*folder) return false;
  }

  std::optional<double> version;
  if (outlook_app_) pim::Try([&] { version = VersionNumber(outlook_app_->Version()); });
  if (!version || *version < kLowestVersion) return false;

  // The session read as text is the current user's name: empty only when there is no usable
  // session. A reading that fails counts as empty.
  std::string session_text;
  if (mapi_name_space_) {
    pim::Try([&] {
      pim::NameSpacePtr session = mapi_name_space_->Session();
      if (session) session_text = session->DefaultText();
    });
  }
  return !session_text.empty();
}

bool QLOutlook::SetSecretary(engine::Secretary* secretary) {
  if (!secretary) return false;
  secretary_ = secretary;
  return true;
}

pim::FolderPtr QLOutlook::Inbox() const { return valid_flag_ ? inbox_ : nullptr; }
pim::FolderPtr QLOutlook::Outbox() const { return valid_flag_ ? outbox_ : nullptr; }
pim::FolderPtr QLOutlook::SentMail() const { return valid_flag_ ? sent_mail_ : nullptr; }
pim::FolderPtr QLOutlook::Trash() const { return valid_flag_ ? trash_ : nullptr; }
pim::FolderPtr QLOutlook::Journal() const { return valid_flag_ ? journal_ : nullptr; }
pim::FolderPtr QLOutlook::Notes() const { return valid_flag_ ? notes_ : nullptr; }
pim::FolderPtr QLOutlook::Tasks() const { return valid_flag_ ? tasks_ : nullptr; }
pim::FolderPtr QLOutlook::Contacts() const { return valid_flag_ ? contacts_ : nullptr; }
pim::FolderPtr QLOutlook::Calendar() const { return valid_flag_ ? calendar_ : nullptr; }
pim::FolderPtr QLOutlook::Today() const { return valid_flag_ ? today_ : nullptr; }

CountRead QLOutlook::InboxCount() {
  if (!valid_flag_) {
    stored_inbox_count_ = 0;
    return {0, true};
  }
  std::optional<std::int32_t> count = ReadCount(inbox_);
  if (!count) return {stored_inbox_count_, false};
  stored_inbox_count_ = *count;
  return {*count, true};
}

std::int32_t QLOutlook::OutboxCount() {
  if (!valid_flag_) return stored_outbox_count_ = 0;
  return stored_outbox_count_ = ReadCount(outbox_).value_or(-1);
}

std::int32_t QLOutlook::SentMailCount() {
  if (!valid_flag_) return stored_sent_mail_count_ = 0;
  return stored_sent_mail_count_ = ReadCount(sent_mail_).value_or(-1);
}

pim::ItemPtr QLOutlook::LastReceived() {
  std::int32_t count = InboxCount().count;
  return count > 0 && valid_flag_ ? ItemAt(inbox_, count) : nullptr;
}

pim::ItemPtr QLOutlook::LastQueued() {
  std::int32_t count = OutboxCount();
  return count > 0 && valid_flag_ ? ItemAt(outbox_, count) : nullptr;
}

pim::ItemPtr QLOutlook::LastSent() {
  std::int32_t count = SentMailCount();
  return count > 0 && valid_flag_ ? ItemAt(sent_mail_, count) : nullptr;
}

pim::ItemPtr QLOutlook::NewestContact() {
  pim::ItemPtr contact;
  if (!valid_flag_ || !contacts_) return contact;
  pim::Try([&] {
    pim::ItemsPtr items = contacts_->Items();
    long count = items->Count();
    if (count > 0) contact = items->Item(count);
  });
  return contact;
}

pim::ItemPtr QLOutlook::CurrentItem() {
  pim::ItemPtr item;
  if (!outlook_app_) return item;
  pim::Try([&] {
    pim::InspectorPtr inspector = outlook_app_->ActiveInspector();
    if (inspector) item = inspector->CurrentItem();
  });
  return item;
}

pim::FolderPtr QLOutlook::Folder() {
  if (!valid_flag_) return nullptr;
  pim::FolderPtr folder;
  if (outlook_app_) {
    pim::Try([&] {
      pim::ExplorerPtr explorer = outlook_app_->ActiveExplorer();
      if (explorer && explorer->Class() == pim::olExplorer) folder = explorer->CurrentFolder();
    });
  }
  return folder ? folder : inbox_;
}

pim::FolderPtr QLOutlook::DiaryFolder() {
  pim::FolderPtr diary;
  if (!valid_flag_ || !today_) return diary;
  pim::Try([&] {
    pim::FoldersPtr folders = today_->Folders();
    diary = folders->Item(std::string_view("Diary"));
    if (!diary) diary = folders->Add("Diary", pim::olFolderInbox);
  });
  return diary;
}

bool QLOutlook::InFolder(const pim::FolderPtr& folder, const pim::ItemPtr& item) {
  std::optional<std::string> item_folder;
  if (item) pim::Try([&] { item_folder = NameOf(item->Parent()); });
  std::optional<std::string> name = NameOf(folder);
  // Deliberately lenient: a name that cannot be read counts as the same folder.
  if (!item_folder || !name) return true;
  return *item_folder == *name;
}

pim::FolderPtr QLOutlook::FolderFromIndex(std::string_view key) const {
  return pim::FindInFolderIndex(folder_index_, key);
}

std::unique_ptr<QLOutlook> MakeQLOutlook(ProgramState& program) {
  return std::make_unique<QLOutlook>(program);
}

}  // namespace quillora::outlook
