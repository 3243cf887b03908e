// What the local client does beyond Outlook's object model: mail delivery and import, the
// transport that submits the Outbox, further stores, the client's version.
//
// These work on an Application made by OpenApplication (Error for any other). Each throws
// pim::Error with one line saying what failed; nothing half-done is left in the store.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "pim/mail_text.h"
#include "pim/outlook_model.h"
#include "pim/store.h"

namespace quillora::pim {

/// Stores one RFC 5322 / MIME message as a received mail in a folder (the Inbox when folder is
/// null), in one transaction: headers decoded to UTF-8, text and HTML bodies, attachments with
/// plain file names; its key (see MessageKey) is kept with it. Error (nothing stored) when the
/// bytes are not a message that can be stored.
MailItemPtr DeliverMessage(Application& app, std::string_view message,
                           const FolderPtr& folder = nullptr);

/// Stores one message as a received mail in a folder of the store, its key kept with it, inside
/// the caller's write transaction (it joins it); gives the item's id. Error when the bytes are not
/// a message that can be stored.
std::int64_t StoreReceived(Store& store, std::int64_t folder_id, std::string_view message);

/// What tells a message from others: "id:" and its Message-ID, or without one "sha256:" and the
/// digest of its bytes.
std::string MessageKey(std::string_view message);

/// The largest message delivery and import take, in bytes: the setting "Client"/
/// "MaxMessageSize" in megabytes (default 100).
std::uint64_t MessageSizeLimit();

struct DeliverResult {
  /// The entry IDs of the messages, in order: stored now, or found already in the folder.
  std::vector<std::string> entry_ids;
  long duplicates = 0;  // messages that were in the folder already, not stored again
};
/// Delivers what a stream holds into a folder (the Inbox when null): one message, or every
/// message of an mbox, in one transaction. A message whose key the folder holds already is not
/// stored again. Error, with nothing stored, when any message is larger than MessageSizeLimit
/// or cannot be stored ("message N: ..." for an mbox).
DeliverResult DeliverStream(Application& app, std::istream& in, const FolderPtr& folder = nullptr);

struct ImportResult {
  long delivered = 0;
  long duplicates = 0;  // messages the store held already, not stored again
  /// One line per message that was refused: its file (and number in an mbox), ": ", the reason.
  std::vector<std::string> refused;
  /// One line per entry passed over: links, folders, devices and pipes, messages over the size
  /// limit, files that cannot be read.
  std::vector<std::string> skipped;
  /// Why the import stopped before its end ("" when it read everything): the disk of the store
  /// filled, or the store failed. The messages counted in delivered are stored; those after
  /// them, the last batch's included, are not (an import run again stores them).
  std::string stopped;
};
/// Called now and then while an import runs: messages done, seconds since it began, and true
/// for the last call.
using ImportProgress = std::function<void(long messages, double seconds, bool last)>;
/// Imports a Maildir (its cur/ and new/ folders), a folder of message files whatever their
/// names, or a file (one message or an mbox; an mbox in a folder is read too), in name order,
/// into a folder (the Inbox when null). Only regular files are read: links are not followed.
/// Messages the store holds already, in any folder, are counted, not stored again; with again,
/// only those the target folder holds (a message filed elsewhere is stored once more). Error
/// when the path is neither a folder nor a file.
ImportResult ImportMail(Application& app, std::string_view path, const FolderPtr& folder = nullptr,
                        const ImportProgress& progress = {}, bool again = false);

/// The store's id of a folder of this client (the Inbox when folder is null); Error when it is
/// not one of its folders.
std::int64_t DeliveryFolderId(Store& store, const FolderPtr& folder);

struct TransportResult {
  long sent = 0;
  /// One line per mail that could not be submitted (it stays in the Outbox).
  std::vector<std::string> failed;
};
/// Submits every mail of the Outbox as the setting "Quillora"/"Client"/"Transport" says:
/// "none" or absent (only files it), "smtp://host[:port]" (through libcurl), "sendmail" (the
/// local sendmail -t -i); each submitted mail gets its SentOn and moves to Sent Items. Each mail
/// is claimed first, so two runs at once submit it once. A submission that takes longer than
/// "Client"/"SendTimeout" seconds (default 120) fails, and the rest of the Outbox waits for the
/// next run. With an entry ID, only that mail goes, from the Outbox or from Drafts (Error when it
/// is in neither).
TransportResult RunTransport(Application& app, std::string_view entry_id = "");

/// Adds a further store whose root folder has that name, with an Inbox; Error when a store of
/// that name exists.
FolderPtr AddStore(Application& app, std::string_view name);

/// Calls row for every item of the folder in its order (the order of its Items), with the item's
/// entry ID, class name and subject, streaming from the store without making item objects.
void ListItems(Application& app, const FolderPtr& folder,
               const std::function<void(std::string_view entry_id, std::string_view class_name,
                                        std::string_view subject)>& row);

/// The file that names the process drawing the client's windows on the desktop (see
/// Application::DesktopProcess); that process writes it while it runs.
std::string DesktopProcessFile(Application& app);

/// Sets the version text the client reports through Application.Version.
void SetClientVersion(Application& app, std::string_view version);

/// The message as RFC 5322 bytes (CRLF, 7-bit transfer encodings), as the transport submits it.
std::string ComposeMessage(MailItem& mail);

}  // namespace quillora::pim
