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
#include "platform/clock.h"
#include "platform/curl_loader.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::pim {
namespace {

std::string FromAddress() {
  std::string address = platform::GetSetting(platform::kApplication, "Client", "Address");
  return address.empty() ? platform::LoginName() + "@localhost" : address;
}

struct Upload {
  const std::string* data;
  size_t offset = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  size_t left = upload->data->size() - upload->offset;
  size_t n = std::min(left, size * count);
  std::copy_n(upload->data->data() + upload->offset, n, buffer);
  upload->offset += n;
  return n;
}

void SubmitSmtp(const std::string& url, const std::string& from, const std::vector<std::string>& to,
                const std::string& message) {
  // The user and password go to the server apart from the address, and never into a message.
  const SmtpLogin login = SmtpLoginFor(url);
  const platform::CurlApi* api = platform::Curl();
  if (!api)
    throw Error("SMTP submission to " + login.url + " failed: " + platform::CurlLoadError());
  CURL* curl = api->easy_init();
  if (!curl) throw Error("cannot start the SMTP client");
  curl_slist* rcpt = nullptr;
  for (const auto& r : to) rcpt = api->slist_append(rcpt, ("<" + r + ">").c_str());
  Upload upload{&message};
  std::string mail_from = "<" + from + ">";
  api->easy_setopt(curl, CURLOPT_URL, login.url.c_str());
  if (!login.user.empty()) api->easy_setopt(curl, CURLOPT_USERNAME, login.user.c_str());
  if (!login.password.empty()) api->easy_setopt(curl, CURLOPT_PASSWORD, login.password.c_str());
  api->easy_setopt(curl, CURLOPT_MAIL_FROM, mail_from.c_str());
  api->easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  api->easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  api->easy_setopt(curl, CURLOPT_READDATA, &upload);
  api->easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  api->easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  char error[CURL_ERROR_SIZE] = "";
  api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = api->easy_perform(curl);
  api->slist_free_all(rcpt);
  api->easy_cleanup(curl);
  if (rc != CURLE_OK)
    throw Error("SMTP submission to " + login.url +
                " failed: " + (*error ? error : api->easy_strerror(rc)));
}

void SubmitSendmail(const std::string& program, const std::vector<std::string>& to,
                    const std::string& message) {
  std::vector<std::string> args{"-i", "--"};
  args.insert(args.end(), to.begin(), to.end());
  std::string error;
  std::optional<int> status = platform::RunWithInput(program, args, message, error);
  if (!status) throw Error("cannot start " + program + ": " + error);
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
  auto row = store.FolderByEntryId(folder->EntryID());
  if (!row) throw Error("the folder is not one of this client's");
  return row->id;
}

std::string ComposeMessage(MailItem& mail) {
  ItemCore& core = CoreOf(mail);
  std::vector<std::string> bytes;
  for (size_t i = 0; i < core.Data().attachments.size(); ++i)
    bytes.push_back(core.Data().attachments[i].type == olByReference ? ""
                                                                     : core.AttachmentBytes(i));
  std::string name = mail.SenderName().empty() ? CurrentUserName() : mail.SenderName();
  std::string address =
      mail.SenderEmailAddress().empty() ? FromAddress() : mail.SenderEmailAddress();
  return BuildMessage(core.Data(), bytes, name, address);
}

TransportResult RunTransport(Application& app) {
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
  {
    sql::Stmt s(store->db(), "SELECT id FROM items WHERE folder_id = ? ORDER BY seq");
    s.Bind(1, outbox->id);
    while (s.Step()) ids.push_back(s.Int(0));
  }
  TransportResult result;
  for (auto id : ids) {
    ItemPtr item;
    try {
      item = LoadItemObject(store, id);
    } catch (const Error&) {
      continue;  // taken by another process meanwhile
    }
    auto mail = std::dynamic_pointer_cast<MailItem>(item);
    std::string subject = item->Subject();
    try {
      if (mail) {
        std::string message = ComposeMessage(*mail);
        auto to = EnvelopeRecipients(CoreOf(*mail).Data());
        if (to.empty()) throw Error("it has no recipient address");
        if (EqualsNoCase(transport, "none") || transport.empty()) {
          // Filed only: a copy of what would have been submitted stays for the user to see.
          std::string folder = platform::QuilloraHome() + "/pim/filed";
          platform::CreateFolderPath(folder);
          platform::WriteFileAtomic(folder + "/" + item->EntryID() + ".eml", message);
        } else if (StartsWithNoCase(transport, "smtp://") ||
                   StartsWithNoCase(transport, "smtps://")) {
          SubmitSmtp(
              transport,
              mail->SenderEmailAddress().empty() ? FromAddress() : mail->SenderEmailAddress(), to,
              message);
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
                              if (type < 0 || type > 64) {
                                row(id, ItemClassName(type), subject);
                                return;
                              }
                              if (names.size() <= static_cast<size_t>(type)) names.resize(type + 1);
                              if (names[type].empty()) names[type] = ItemClassName(type);
                              row(id, names[type], subject);
                            });
}

FolderPtr AddStore(Application& app, std::string_view name) {
  auto store = StoreOf(app);
  store->CheckOpen();
  sql::WriteTx tx(store->db());
  FolderRow root = store->AddStore(Trim(name));
  store->AddFolder(root.id, "Inbox", olMailItem);
  tx.Commit();
  return MakeFolderObject(store, root.id);
}

void SetClientVersion(Application& app, std::string_view version) {
  auto store = StoreOf(app);
  store->CheckOpen();
  sql::WriteTx tx(store->db());
  store->SetMeta("version", Trim(version));
  tx.Commit();
}

}  // namespace quillora::pim
