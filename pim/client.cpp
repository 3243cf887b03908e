// The local client's own operations: delivery, import, the transport, stores and version.
#include "pim/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/text.h"
#include "pim/credentials.h"
#include "pim/mime.h"
#include "pim/objects.h"
#include "pim/objects_internal.h"
#include "platform/clock.h"
#include "platform/curl_loader.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::pim {
namespace {

// Submits the mails of the Outbox and carries out smaller store operations for the local client.
// RunTransport loads the Outbox items one by one, passes each mail to SMTP, to a sendmail program
// or to a local folder as the setting says, and then saves the item into Sent Items.
// WriteComposedMessage makes the message for all three: SMTP pulls it through a MessageReader
// during the upload, the others get it whole from ComposeMessage. A mail without a sender address
// takes the one in the settings, or else the login name at localhost.
std::string FromAddress() {
  std::string address = platform::GetSetting(platform::kApplication, "Client", "Address");
  return address.empty() ? platform::LoginName() + "@localhost" : address;
}

// The message as libcurl reads it for the upload, from a writer that makes it meanwhile.
struct Upload {
  // Borrowed: the reader belongs to RunTransport and outlives the upload.
  MessageReader* message;
  std::string error;  // why the message could not be made, or ""
};

// Called by libcurl whenever it wants more of the message, with room for size * count bytes; a
// return of 0 ends the upload. Exceptions must not pass through libcurl's C code, so the reason is
// kept in the Upload and SubmitSmtp throws it again once the transfer is over.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  try {
    return upload->message->Read(buffer, size * count);
  } catch (const std::exception& e) {
    // The message is cut off before its end: the server never takes it.
    upload->error = e.what();
    return CURL_READFUNC_ABORT;
  }
}

// The longest one mail's submission may take, in seconds: "Client"/"SendTimeout", default 120.
long SendTimeoutSeconds() {
  double seconds =
      Val(platform::GetSetting(platform::kApplication, "Client", "SendTimeout", "120"));
  return seconds >= 1 && seconds <= 86400 ? static_cast<long>(seconds) : 120;
}

// A submission that ran out of time: the server may still be holding the connection, so the
// rest of the Outbox is left for the next run rather than waited on mail by mail.
struct TimedOut : Error {
  using Error::Error;
};

void SubmitSmtp(const std::string& url, const std::string& from, const std::vector<std::string>& to,
                MessageReader& message) {
  // The user and password go to the server apart from the address, and never into a message.
  const SmtpLogin login = SmtpLoginFor(url);
  const platform::CurlApi* api = platform::Curl();
  if (!api)
    throw Error("SMTP submission to " + login.url + " failed: " + platform::CurlLoadError());
  CURL* curl = api->easy_init();
  if (!curl) throw Error("cannot start the SMTP client");
  curl_slist* rcpt = nullptr;
  for (const auto& r : to) rcpt = api->slist_append(rcpt, ("<" + r + ">").c_str());
  Upload upload{&message, ""};
  std::string mail_from = "<" + from + ">";
  api->easy_setopt(curl, CURLOPT_URL, login.url.c_str());
  if (!login.user.empty()) api->easy_setopt(curl, CURLOPT_USERNAME, login.user.c_str());
  if (!login.password.empty()) api->easy_setopt(curl, CURLOPT_PASSWORD, login.password.c_str());
  api->easy_setopt(curl, CURLOPT_MAIL_FROM, mail_from.c_str());
  api->easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  api->easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  api->easy_setopt(curl, CURLOPT_READDATA, &upload);
  api->easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // One stated limit for the whole of one mail, from connecting to the server's last answer.
  const long timeout = SendTimeoutSeconds();
  api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(20L, timeout));
  api->easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
  // A server that stalls after the message's end is waited on twice for its answer (once for the
  // transfer, once more as it ends), each wait timed apart from the transfer's limit: half the
  // limit each keeps the whole within it.
  api->easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, timeout / 2));
  api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A connection that failed is not kept for a polite goodbye: the server that stalled would
  // be waited on once more for the answer to QUIT.
  api->easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  char error[CURL_ERROR_SIZE] = "";
  api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = api->easy_perform(curl);
  api->slist_free_all(rcpt);
  api->easy_cleanup(curl);
  if (!upload.error.empty())
    throw Error("SMTP submission to " + login.url + " failed: " + upload.error);
  if (rc == CURLE_OPERATION_TIMEDOUT)
    throw TimedOut("SMTP submission to " + login.url + " did not end within " +
                   std::to_string(timeout) + " seconds (\"Client\"/\"SendTimeout\")");
  if (rc != CURLE_OK)
    throw Error("SMTP submission to " + login.url +
                " failed: " + (*error ? error : api->easy_strerror(rc)));
}

void SubmitSendmail(const std::string& program, const std::vector<std::string>& to,
                    const std::string& message) {
  // The "--" ends the options, so a recipient that begins with a dash is not read as one. With -i
  // a line holding a single dot does not end the message.
  std::vector<std::string> args{"-i", "--"};
  args.insert(args.end(), to.begin(), to.end());
  std::string error;
  std::optional<int> status = platform::RunWithInput(program, args, message, error);
  if (!status) throw Error("cannot start " + program + ": " + error);
  // An error text from the run itself takes precedence over the status. Statuses above 128 are
  // read as 128 plus a signal number, so 137 is reported as signal 9 and 75 as a plain exit
  // status.
  if (error.empty() && *status != 0)
    error = *status > 128 ? "it was ended by signal " + std::to_string(*status - 128)
                          : "it exited with status " + std::to_string(*status);
  if (!error.empty()) throw Error(program + " did not take the mail: " + error);
}

}  // namespace

std::int64_t DeliveryFolderId(Store& store, const FolderPtr& folder) {
  if (!folder) {
    auto inbox = store.DefaultFolder(olFolderInbox);
    if (!inbox) throw Error("the default store has no Inbox");
    return inbox->id;
  }
  // The folder is looked up again by its entry ID in this store, so a folder object unknown to it
  // is refused rather than used by its id.
  auto row = store.FolderByEntryId(folder->EntryID());
  if (!row) throw Error("the folder is not one of this client's");
  return row->id;
}

namespace {

using StoredPieces = std::vector<std::function<size_t(std::uint64_t, char*, size_t)>>;

// The readers of a mail's stored attachments, opened now: each file beside the store is checked
// against its row (size and digest, a regular file, no link) before any of it is sent, so a
// mail whose attachment was changed is refused before the server is spoken to.
StoredPieces OpenStoredAttachments(MailItem& mail) {
  ItemCore& core = CoreOf(mail);
  const ItemData& data = core.Data();
  StoredPieces stored(data.attachments.size());
  for (size_t i = 0; i < data.attachments.size(); ++i) {
    const AttachmentData& a = data.attachments[i];
    if (a.type == olByReference || a.data || !a.rowid) continue;
    try {
      stored[i] = core.GetStore()->AttachmentPieces(a.rowid);
    } catch (const Error& e) {
      throw Error("the attachment " + (a.file_name.empty() ? a.display_name : a.file_name) +
                  " cannot be sent: " + e.what());
    }
  }
  return stored;
}

// The message of a mail handed to take piece by piece while it is written, its stored
// attachments read through the readers opened for it (opened when null).
void WriteComposedMessage(MailItem& mail, const MessagePieces& take,
                          StoredPieces* opened = nullptr) {
  ItemCore& core = CoreOf(mail);
  const ItemData& data = core.Data();
  std::string name = mail.SenderName().empty() ? CurrentUserName() : mail.SenderName();
  std::string address =
      mail.SenderEmailAddress().empty() ? FromAddress() : mail.SenderEmailAddress();
  // Stored attachments are read from the store piece by piece as the message is written; those
  // not stored yet are read from memory.
  StoredPieces own;
  if (!opened) own = OpenStoredAttachments(mail);
  StoredPieces& stored = opened ? *opened : own;
  AttachmentSource source = [&](size_t index, std::uint64_t offset, char* buffer, size_t size) {
    if (index >= data.attachments.size()) return size_t{0};
    const AttachmentData& a = data.attachments[index];
    if (a.type == olByReference) return size_t{0};
    if (a.data || !a.rowid) {
      const std::string& bytes = a.data ? *a.data : std::string();
      if (offset >= bytes.size()) return size_t{0};
      size_t n = static_cast<size_t>(std::min<std::uint64_t>(size, bytes.size() - offset));
      std::copy_n(bytes.data() + offset, n, buffer);
      return n;
    }
    if (index >= stored.size() || !stored[index])
      throw Error("the attachment " + a.file_name + " was not opened");
    return stored[index](offset, buffer, size);
  };
  WriteMessage(data, source, name, address, take);
}

}  // namespace

std::string ComposeMessage(MailItem& mail) {
  std::string message;
  WriteComposedMessage(mail, [&](std::string_view piece) {
    message.append(piece);
    return true;
  });
  return message;
}

TransportResult RunTransport(Application& app, std::string_view entry_id) {
  auto store = StoreOf(app);
  store->CheckOpen();
  if (std::string moved = MovePasswordOutOfSettings(); !moved.empty()) {
    std::fprintf(stderr, "quillora: %s\n", moved.c_str());
  }
  std::string transport =
      Trim(platform::GetSetting(platform::kApplication, "Client", "Transport", "none"));
  auto outbox = store->DefaultFolder(olFolderOutbox);
  auto sent = store->DefaultFolder(olFolderSentMail);
  if (!outbox || !sent) throw Error("the default store has no Outbox or Sent Items");
  std::vector<std::int64_t> ids;
  if (!entry_id.empty()) {
    // One mail: from the Outbox, or from Drafts, which it leaves for the Outbox first.
    ItemPtr item = app.GetNamespace("MAPI")->GetItemFromID(entry_id);
    if (!item) throw Error("no item with the entry ID " + std::string(entry_id));
    auto mail = std::dynamic_pointer_cast<MailItem>(item);
    auto drafts = store->DefaultFolder(olFolderDrafts);
    std::int64_t folder = CoreOf(*item).Data().folder_id.value_or(0);
    if (!mail) throw Error("the item " + std::string(entry_id) + " is no mail");
    if (drafts && folder == drafts->id) {
      mail->Send();
    } else if (folder != outbox->id) {
      throw Error("the mail " + std::string(entry_id) +
                  " is neither in Drafts nor in the Outbox, so it is not sent");
    }
    ids.push_back(CoreOf(*mail).Data().id);
  } else {
    sql::Stmt s(store->db(), "SELECT id FROM items WHERE folder_id = ? ORDER BY seq");
    s.Bind(1, outbox->id);
    while (s.Step()) ids.push_back(s.Int(0));
  }
  // Each mail is claimed before it goes to the transport, so that two senders at once submit it
  // once: the claim is a lock the kernel holds for this process, so one that dies lets go.
  const std::string claims = store->path() + "-sending";
  platform::CreateFolderPath(claims);
  TransportResult result;
  for (size_t next = 0; next < ids.size(); ++next) {
    const std::int64_t id = ids[next];
    const std::string claim_file = claims + "/" + std::to_string(id) + ".lock";
    platform::FileLock claim(claim_file, platform::FileLock::Wait::kNever);
    if (!claim.locked()) continue;  // another sender has it
    // The claim's file goes once the mail has left the Outbox (or failed); a sender that opens
    // it meanwhile finds the mail gone when it has the lock.
    struct Unclaim {
      const std::string& file;
      ~Unclaim() { platform::DeleteFile(file); }
    } unclaim{claim_file};
    ItemPtr item;
    try {
      item = LoadItemObject(store, id);
    } catch (const Error&) {
      continue;  // taken by another process meanwhile
    }
    // Looked at again under the claim: another sender may have sent it and let go since.
    if (CoreOf(*item).Data().folder_id.value_or(0) != outbox->id) continue;
    auto mail = std::dynamic_pointer_cast<MailItem>(item);
    std::string subject = item->Subject();
    try {
      if (mail) {
        auto to = EnvelopeRecipients(CoreOf(*mail).Data());
        if (to.empty()) throw Error("it has no recipient address");
        if (StartsWithNoCase(transport, "smtp://") || StartsWithNoCase(transport, "smtps://")) {
          // Submitted while it is written: neither the attachments nor the message are held
          // whole, whatever their size.
          StoredPieces opened = OpenStoredAttachments(*mail);
          MessageReader message(
              [&](const MessagePieces& take) { WriteComposedMessage(*mail, take, &opened); });
          SubmitSmtp(
              transport,
              mail->SenderEmailAddress().empty() ? FromAddress() : mail->SenderEmailAddress(), to,
              message);
        } else if (std::string message = ComposeMessage(*mail);
                   EqualsNoCase(transport, "none") || transport.empty()) {
          // Filed only: a copy of what would have been submitted stays for the user to see.
          std::string folder = platform::QuilloraHome() + "/pim/filed";
          platform::CreateFolderPath(folder);
          platform::WriteFileAtomic(folder + "/" + item->EntryID() + ".eml", message);
        } else if (EqualsNoCase(transport, "sendmail") || EndsWithNoCase(transport, "/sendmail")) {
          SubmitSendmail(EqualsNoCase(transport, "sendmail") ? "sendmail" : transport, to, message);
        } else {
          throw Error("the transport \"" + RedactAddress(transport) + "\" is not known");
        }
      }
      ItemData& data = CoreOf(*item).Data();
      data.fields["SentOn"] = Value(platform::Now());
      data.fields["Sent"] = Value(true);
      store->SaveItem(data, sent->id);
      ++result.sent;
    } catch (const TimedOut& e) {
      result.failed.push_back("\"" + subject + "\": " + e.what());
      if (next + 1 < ids.size()) {
        result.failed.push_back(std::to_string(ids.size() - next - 1) +
                                " more mail stays in the Outbox for the next run");
      }
      break;
    } catch (const Error& e) {
      result.failed.push_back("\"" + subject + "\": " + e.what());
    }
  }
  return result;
}

void ListItems(
    Application& app, const FolderPtr& folder,
    const std::function<void(std::string_view, std::string_view, std::string_view)>& row) {
  auto store = StoreOf(app);
  std::int64_t folder_id = DeliveryFolderId(*store, folder);
  // Class names by item type, made once rather than once a row.
  std::vector<std::string> names;
  store->ForEachItemSummary(folder_id,
                            [&](std::string_view id, int type, std::string_view subject) {
                              // Types outside 0 to 64 get their name made for each row: a negative
                              // one cannot index the table, and a huge one would make it grow
                              // without need.
                              if (type < 0 || type > 64) {
                                row(id, ItemClassName(type), subject);
                                return;
                              }
                              // The table grows to the highest type met: type 6 makes it 7 entries
                              // long, and those not needed yet stay empty until a row asks for
                              // them.
                              if (names.size() <= static_cast<size_t>(type)) names.resize(type + 1);
                              if (names[type].empty()) names[type] = ItemClassName(type);
                              row(id, names[type], subject);
                            });
}

FolderPtr AddStore(Application& app, std::string_view name) {
  auto store = StoreOf(app);
  store->CheckOpen();
  // The root folder and its Inbox are written in one transaction, so a store never appears without
  // an Inbox; the folder object is made only after the commit.
  sql::WriteTx tx(store->db());
  FolderRow root = store->AddStore(Trim(name));
  store->AddFolder(root.id, "Inbox", olMailItem);
  tx.Commit();
  return MakeFolderObject(store, root.id);
}

std::string DesktopProcessFile(Application& app) {
  return detail::DesktopProcessFile(StoreOf(app)->path());
}

void SetClientVersion(Application& app, std::string_view version) {
  auto store = StoreOf(app);
  store->CheckOpen();
  sql::WriteTx tx(store->db());
  store->SetMeta("version", Trim(version));
  tx.Commit();
}

}  // namespace quillora::pim
