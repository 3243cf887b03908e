// What the local client does beyond Outlook's object model: mail delivery and import, the
// transport that submits the Outbox, further stores, the client's version.
//
// These work on an Application made by OpenApplication (Error for any other). Each throws
// pim::Error with one line saying what failed; nothing half-done is left in the store.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pim/mail_text.h"
#include "pim/outlook_model.h"

namespace quillora::pim {

/// Stores one RFC 5322 / MIME message as a received mail in a folder (the Inbox when folder is
/// null), in one transaction: headers decoded to UTF-8, text and HTML bodies, attachments with
/// plain file names. Error (nothing stored) when the bytes are not a message that can be stored.
MailItemPtr DeliverMessage(Application& app, std::string_view message,
                           const FolderPtr& folder = nullptr);

struct ImportResult {
  long delivered = 0;
  /// One line per message that was refused: its file, ": ", the reason.
  std::vector<std::string> refused;
};
/// Delivers every message of a Maildir (its cur/ and new/ folders) or of a folder of .eml files,
/// in name order, into a folder (the Inbox when null). Error when the folder cannot be listed.
ImportResult ImportMail(Application& app, std::string_view folder_path,
                        const FolderPtr& folder = nullptr);

struct TransportResult {
  long sent = 0;
  /// One line per mail that could not be submitted (it stays in the Outbox).
  std::vector<std::string> failed;
};
/// Submits every mail of the Outbox as the setting "Quillora"/"Client"/"Transport" says:
/// "none" or absent (only files it), "smtp://host[:port]" (through libcurl), "sendmail" (the
/// local sendmail -t -i); each submitted mail gets its SentOn and moves to Sent Items.
TransportResult RunTransport(Application& app);

/// Adds a further store whose root folder has that name, with an Inbox; Error when a store of
/// that name exists.
FolderPtr AddStore(Application& app, std::string_view name);

/// Calls row for every item of the folder in its order (the order of its Items), with the item's
/// entry ID, class name and subject, streaming from the store without making item objects.
void ListItems(Application& app, const FolderPtr& folder,
               const std::function<void(std::string_view entry_id, std::string_view class_name,
                                        std::string_view subject)>& row);

/// Sets the version text the client reports through Application.Version.
void SetClientVersion(Application& app, std::string_view version);

/// The message as RFC 5322 bytes (CRLF, 7-bit transfer encodings), as the transport submits it.
std::string ComposeMessage(MailItem& mail);

}  // namespace quillora::pim
