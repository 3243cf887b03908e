// qlmail's subcommands over the object model and the client's own operations.
#include "qlmail/qlmail.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "common/text.h"
#include "pim/client.h"
#include "pim/objects.h"
#include "pim/pim_export.h"
#include "pim/pim_files.h"
#include "pim/pim_import.h"
#include "platform/entries.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/registry_hive.h"
#include "platform/settings.h"
#include "qlmail/desktop.h"
#include "qlmail/qlmail_accounts.h"
#include "qlmail/qlmail_items.h"

namespace quillora::qlmail {

using namespace pim;

namespace {

// Parses one command line with CLI11 into local variables, then runs the one subcommand that was
// parsed. RunQlmail answers version, help and malformed command lines before it opens the settings
// store or a profile; the desktop and account commands branch off next, as they open the client
// themselves when they need it. The other commands share one logged-on client, and folder keys
// typed by the user are looked up in an index built from it. Helpers throw Error for a failure
// that ends the command, caught at the end as one line and status 1, while partial failures are
// listed and returned as a status.
FolderIndex ClientIndex(Application& app, bool counts = false) {
  auto ns = app.GetNamespace("MAPI");
  FolderPtr today = ns->GetDefaultFolder(olFolderDeletedItems)->Parent();
  return BuildFolderIndex(*ns, today ? today->Name() : "", counts);
}

// Builds the index afresh on each call, without item counts. An unknown key throws instead of
// giving null, so callers use the result unchecked.
FolderPtr FolderByKey(Application& app, const std::string& key) {
  FolderPtr folder = FindInFolderIndex(ClientIndex(app), key);
  if (!folder) throw Error("no folder with the key \"" + key + "\" (see qlmail folders)");
  return folder;
}

// What goes to the terminal on one line: control bytes from mail (ESC, BEL) shown, not sent.
std::string OneLine(std::string_view text) { return OneLineText(text); }

// ---- mail in and out ----------------------------------------------------------------------

int Deliver(Application& app, const std::string& file, const FolderPtr& target, std::istream& in,
            std::ostream& out, std::ostream& err) {
  // The name used in messages, since a bare "-" would tell the reader little.
  const std::string shown = file == "-" ? std::string("standard input") : file;
  DeliverResult result;
  try {
    if (file == "-") {
      result = DeliverStream(app, in, target);
    } else {
      // The kind is looked at before opening, because opening a folder for reading can succeed on
      // Linux and fail only at the first read. It also gives a missing path and a folder messages
      // of their own.
      platform::EntryKind kind = platform::KindOfEntry(file);
      if (kind == platform::EntryKind::kMissing) throw Error("no such file");
      if (kind == platform::EntryKind::kFolder)
        throw Error("a folder (qlmail import reads folders)");
      std::ifstream stream(platform::HostPath(file), std::ios::binary);
      if (!stream) throw Error("cannot be read");
      result = DeliverStream(app, stream, target);
    }
  } catch (const Error& e) {
    // Puts the source in front of whatever was thrown above, the short messages included: for
    // a.eml, "no such file" becomes "a.eml: no such file".
    throw Error(shown + ": " + e.what());
  }
  // Entry IDs go to out and the note on duplicates to err, so out holds nothing but IDs, one to a
  // line. Duplicates do not count as a failure: the status is 0 either way.
  for (const auto& id : result.entry_ids) out << id << "\n";
  if (result.duplicates > 0) {
    err << "qlmail: " << shown << ": " << result.duplicates
        << (result.duplicates == 1 ? " message was" : " messages were")
        << " already in the folder, not stored again\n";
  }
  return 0;
}

// Hands ImportMail a progress callback, then turns its result into counts on out, named entries on
// err and a status. Anything skipped or refused, or an import stopped early, gives 1; duplicates
// alone leave it at 0.
int Import(Application& app, const std::string& path, const FolderPtr& target, bool again,
           std::ostream& out, std::ostream& err) {
  // A progress line on a terminal, once the import has taken more than a second.
  bool terminal = platform::StandardErrorIsTerminal();
  // Remembers that a progress line was drawn. Only then does the last call have a line to end, so
  // a quick import prints no stray newline.
  bool shown = false;
  ImportProgress progress = [&](long messages, double seconds, bool last) {
    if (!terminal || (seconds < 1 && !shown)) return;
    // Dividing only from one second on keeps the rate finite and steady: 3000 messages after 1.5
    // seconds show as 2000 a second. The carriage return moves back to the start of the line, so
    // each report is drawn over the one before.
    if (seconds >= 1) {
      err << "\r" << messages << " messages, " << static_cast<long>(messages / seconds)
          << " a second" << std::flush;
      shown = true;
    }
    if (last && shown) err << "\n";
  };
  // The callback captures locals of this function by reference, which holds because they outlive
  // this call.
  ImportResult result = ImportMail(app, path, target, progress, again);
  out << result.delivered << " delivered";
  if (result.duplicates > 0)
    out << ", " << result.duplicates << " already in the store, not stored again";
  out << "\n";
  for (const auto& line : result.skipped) err << "qlmail: skipped " << OneLine(line) << "\n";
  for (const auto& line : result.refused) err << "qlmail: " << OneLine(line) << "\n";
  // An import that stopped early still reaches this point with its counts, so what was delivered
  // before the stop has been printed already.
  if (!result.stopped.empty()) err << "qlmail: " << path << ": " << OneLine(result.stopped) << "\n";
  return result.refused.empty() && result.skipped.empty() && result.stopped.empty() ? 0 : 1;
}

// One path of qlmail import: a calendar or address book (a file or a vdir) keyed by UID, or
// mail. Its exit status.
int ImportOnePath(Application& app, const std::string& path, const FolderPtr& target, bool again,
                  std::ostream& out, std::ostream& err) {
  // Any path that is neither a PIM file nor a PIM folder is taken as mail. The again flag goes to
  // the mail branch alone, as calendar and contact entries are matched by UID.
  if (IsPimFile(path) || IsPimFolder(path)) {
    // What can be read is stored, keyed by UID, and every item refused and line left out is
    // named on a line of its own.
    PimImport result = ImportPimPath(app, path, target);
    out << result.stored << " stored, " << result.updated << " updated, " << result.unchanged
        << " unchanged, " << result.refused << " refused\n";
    for (const auto& line : result.refusals)
      err << "qlmail: " << OneLine(path + ": " + line) << "\n";
    for (const auto& line : result.problems)
      err << "qlmail: " << OneLine(path + ": " + line) << "\n";
    // Updated and unchanged items are successes; one refusal or one problem line is enough for
    // status 1, even when the rest was stored.
    return result.refusals.empty() && result.problems.empty() ? 0 : 1;
  }
  return Import(app, path, target, again, out, err);
}

// Runs the transport for one mail or, with an empty entry_id (the ID argument left out), for the
// Outbox. Each failed mail is named on err and makes the status 1, beside the count of those that
// went through.
int Send(Application& app, const std::string& entry_id, std::ostream& out, std::ostream& err) {
  // Read only to choose the wording below; RunTransport is not given this value. After Trim and
  // the comparison without case, " None " counts as "none", and so does an empty setting.
  std::string transport =
      Trim(platform::GetSetting(platform::kApplication, "Client", "Transport", "none"));
  TransportResult result = RunTransport(app, entry_id);
  if (transport.empty() || EqualsNoCase(transport, "none")) {
    // Nothing leaves the machine without a transport; say so rather than "sent".
    out << result.sent << " filed in Sent Items, not sent: the transport is \"none\" (set "
        << "\"Client\"/\"Transport\" to smtp://host:port or sendmail)\n";
  } else {
    out << result.sent << " sent\n";
  }
  for (const auto& line : result.failed) err << "qlmail: " << OneLine(line) << "\n";
  return result.failed.empty() ? 0 : 1;
}

// Filled by CLI11 through references to these fields, so the object has to outlive the parse.
struct ComposeOptions {
  std::string to, cc, subject, body, body_file;
  std::vector<std::string> attachments;
  bool draft = false;
};

// Checks the options and reads the body file before it creates the mail, so a wrong command line
// or an unreadable file leaves no item behind. A missing attachment throws later, but still before
// the mail is sent or moved.
int Compose(Application& app, const ComposeOptions& o, std::ostream& out) {
  // "Given" means not empty here: an empty --body beside a --body-file passes, and the file
  // supplies the text. With neither, the mail has an empty body.
  if (!o.body.empty() && !o.body_file.empty()) throw Error("give --body or --body-file, not both");
  // --to and --cc may both be missing only for a draft; one of them is enough for sending.
  if (!o.draft && o.to.empty() && o.cc.empty())
    throw Error("a mail to send needs --to or --cc (or --draft to keep it in Drafts)");
  std::string body = o.body;
  if (!o.body_file.empty()) {
    auto text = platform::ReadFile(platform::HostPath(o.body_file));
    if (!text) throw Error("cannot read " + o.body_file);
    body = *text;
  }
  // CreateItem returns the general item type; the cast is needed to reach the setters that only a
  // mail has.
  auto mail = std::dynamic_pointer_cast<MailItem>(app.CreateItem(olMailItem));
  mail->SetTo(o.to);
  mail->SetCC(o.cc);
  mail->SetSubject(o.subject);
  mail->SetBody(body);
  for (const auto& file : o.attachments) {
    // A path is turned down only when both tests reject it, so one that either of them accepts
    // goes on to be attached.
    if (platform::KindOfEntry(file) != platform::EntryKind::kFile && !platform::FileExists(file))
      throw Error("no file " + file + " to attach");
    mail->Attachments()->Add(file);
  }
  if (o.draft) {
    mail->Move(app.GetNamespace("MAPI")->GetDefaultFolder(olFolderDrafts));
  } else {
    mail->Send();
  }
  // Read last, after the move or the send, so the ID printed is the one the mail has once it is
  // filed.
  out << mail->EntryID() << "\n";
  return 0;
}

}  // namespace

int RunQlmail(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err) {
  CLI::App cli{"qlmail: fill, inspect and drive the local mail/PIM client"};
  cli.name("qlmail");
  // Exactly one subcommand has to be given. That is what lets the variables below be bound to
  // several subcommands at once without one overwriting another's value.
  cli.require_subcommand(1);
  std::string profile = "Outlook";
  cli.add_option("--profile", profile, "profile whose store to use (default Outlook)");

  // CLI11 keeps references to these locals and writes to them during the parse, so they are
  // declared before the options and live until the command has run. The preset "-" makes deliver
  // read standard input when no FILE is given.
  std::string file = "-", folder_key, dir, key, id, kind, parent, name, text;
  bool save = false;
  auto* deliver = cli.add_subcommand(
      "deliver",
      "store one message, or every message of an mbox (a file, or - for standard "
      "input); a message already in the folder is not stored again");
  deliver->add_option("FILE", file, "the message or mbox file; - reads standard input");
  deliver->add_option("--folder", folder_key, "folder key (default Inbox)");
  auto* import = cli.add_subcommand(
      "import",
      "store every message of a Maildir, a folder of message files or an mbox file; "
      "links and entries that are no files are skipped and named, messages already in "
      "the folder are not stored again; or the events, tasks or contacts of an .ics or "
      ".vcf file or of a vdir (a folder of such files), stored whole or not at all and kept "
      "by UID (a newer version updates the item stored, an identical one is left), every "
      "item refused and line left out named");
  std::vector<std::string> import_paths;
  bool import_again = false;
  import->add_option("PATH", import_paths, "the folders, mbox, .ics or .vcf files, one or more")
      ->required();
  import->add_flag("--again", import_again,
                   "store messages the store holds in another folder once more (a message the "
                   "target folder holds is never stored twice)");
  import->add_option("--folder", folder_key, "folder key (default Inbox)");
  std::string export_file;
  // The variable cannot carry the command's own name, because export is a C++ keyword; the same
  // holds for new, kept in make.
  auto* export_cmd = cli.add_subcommand(
      "export",
      "write a folder's events and tasks as iCalendar (FILE.ics) or its contacts as vCards "
      "(FILE.vcf), as calendar programs and servers read them");
  export_cmd->add_option("KEY", key, "folder key")->required();
  export_cmd->add_option("FILE", export_file, "the .ics or .vcf file to write")->required();
  cli.add_subcommand("folders", "list the folders: index key, a tab, item count");
  auto* items = cli.add_subcommand("items", "list a folder's items: entry ID, class, subject");
  items->add_option("KEY", key, "folder key")->required();
  auto* show = cli.add_subcommand("show", "show one item with every property");
  show->add_option("ID", id, "entry ID")->required();
  // Shared by add and set. An item can be added without any property, while set requires at least
  // one.
  std::vector<std::string> assignments;
  auto* add = cli.add_subcommand("add", "make and save an item with its properties");
  add->add_option("KIND", kind, "mail, appointment, contact, task, journal, note or post")
      ->required();
  add->add_option("PROP=VALUE", assignments,
                  "properties: start=, end=, duration=, recurrence=, reminder=, due=, "
                  "importance=, to=, email=, phone=, any property by name, NAME:TYPE=VALUE");
  add->add_option("--folder", folder_key, "folder key (default: the kind's own folder)");
  auto* set = cli.add_subcommand("set", "change properties of an item and save it");
  set->add_option("ID", id, "entry ID")->required();
  set->add_option("PROP=VALUE", assignments, "properties, as for add")->required();
  auto* make = cli.add_subcommand("new", "open an item window on a new, unsaved item");
  make->add_option("KIND", kind, "mail, appointment, contact, task, journal, note or post")
      ->required();
  auto* open = cli.add_subcommand("open", "open an item window on an item");
  open->add_option("ID", id, "entry ID")->required();
  auto* close = cli.add_subcommand("close", "close the active item window");
  close->add_flag("--save", save, "save a new item instead of discarding it");
  auto* explore = cli.add_subcommand("explore", "open a folder window (the Inbox by default)");
  explore->add_option("KEY", key, "folder key");
  cli.add_subcommand("quit", "close every window of the client");
  DesktopOptions desktop_options;
  auto* desktop = cli.add_subcommand(
      "desktop",
      "show the client's windows on the X display until ended by a signal; each key typed into "
      "one is written as a line: name, title, key");
  desktop->add_flag("--no-keys", desktop_options.quiet, "do not write the keys typed");
  desktop->add_option("--while", desktop_options.while_running,
                      "end when the process this token names (pid:start) has ended");
  cli.add_subcommand("windows",
                     "list the open windows: explorer or inspector, a tab, the window's title "
                     "(the active one of each kind first)");
  auto* send = cli.add_subcommand(
      "send", "run the transport: submit the Outbox, or the one mail ID from Drafts or the Outbox");
  std::string send_id;
  send->add_option("ID", send_id, "entry ID of one mail to send (a reply or a draft)");
  ComposeOptions compose_options;
  auto* compose = cli.add_subcommand("compose", "write a new mail into the Outbox (or Drafts)");
  compose->add_option("--to", compose_options.to, "recipients, joined by ;");
  compose->add_option("--cc", compose_options.cc, "copy recipients, joined by ;");
  compose->add_option("--subject", compose_options.subject, "the subject");
  compose->add_option("--body", compose_options.body, "the text");
  compose->add_option("--body-file", compose_options.body_file, "a file holding the text");
  compose->add_option("--attach", compose_options.attachments, "a file to attach (repeatable)");
  compose->add_flag("--draft", compose_options.draft, "keep it in Drafts instead of the Outbox");
  auto* add_folder = cli.add_subcommand("add-folder", "make a folder");
  add_folder->add_option("PARENT", parent, "parent folder key")->required();
  add_folder->add_option("NAME", name, "the new folder's name")->required();
  auto* add_store = cli.add_subcommand("add-store", "add a store");
  add_store->add_option("NAME", name, "the store's name")->required();
  // Registers the account and sync commands and binds their options to its own fields, so this
  // object must stay in place until they have been run below.
  AccountCommands accounts(cli);
  auto* set_version = cli.add_subcommand("set-version", "set the version the client reports");
  set_version->add_option("TEXT", text, "version text, e.g. 9.0.0.2711")->required();

  // Finds the first word that is not an option and checks it as a command name before CLI11
  // parses, so that a mistyped command gets a message of its own. With "--profile Work foo", the
  // index steps over "Work" and "foo" is the word tested.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The reference arg was taken before this step, so the next test still sees "--profile" and
    // moves on. When --profile is the last argument, the index passes the end and the loop stops.
    if (arg == "--profile") ++i;
    if (arg.empty() || arg[0] == '-') continue;
    bool known = true;
    try {
      // get_subcommand throws for a name it does not know, which is the only answer needed here;
      // the subcommand it returns is not used.
      cli.get_subcommand(arg);
    } catch (const CLI::OptionNotFound&) {
      known = false;
    }
    if (!known) {
      err << "qlmail: unknown command \"" << arg << "\" (see qlmail --help)\n";
      return 2;
    }
    // Only the first plain word is tested; later ones are arguments of that command and may be any
    // text.
    break;
  }
  // Answered ahead of the parse, which would refuse a line without a subcommand. It counts only as
  // the sole argument.
  if (args.size() == 1 && args[0] == "--version") {
    out << "qlmail " << QUILLORA_VERSION << "\n";
    return 0;
  }
  // CLI11's parse for a vector takes the arguments from the back, so they have to be handed over
  // in reverse order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // CallForHelp derives from ParseError, so its handler must stand first; otherwise asking for
    // help would be reported as an error with status 2.
    cli.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << cli.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "qlmail: " << OneLine(e.what()) << "\n";
    return 2;
  }
  // Every subcommand needs the settings store; one that cannot be opened has been named on
  // standard error by then, and nothing else is touched. The help needs none of it.
  if (!platform::RegistryHive::Default()) return 2;

  try {
    // These two come before OpenApplication because they are given the profile's name and open the
    // client on their own. Listing the accounts, for one, opens no client at all.
    if (desktop->parsed()) return RunDesktop(profile, desktop_options, out, err);
    if (accounts.Parsed()) return accounts.Run(profile, in, out, err);
    auto app = OpenApplication(profile);
    auto ns = app->GetNamespace("MAPI");
    ns->Logon();
    if (deliver->parsed()) {
      // Null stands for "no folder named" and leaves the choice to the delivery, the Inbox
      // according to the option's help. A key that is given but unknown throws before any input is
      // read.
      FolderPtr target = folder_key.empty() ? nullptr : FolderByKey(*app, folder_key);
      return Deliver(*app, file, target, in, out, err);
    } else if (import->parsed()) {
      // Each path in turn, each named before its counts when there are several; the status is
      // the worst of them.
      FolderPtr target = folder_key.empty() ? nullptr : FolderByKey(*app, folder_key);
      // One path reports as it always has; a path of several that cannot be imported at all is
      // named, and the others still go.
      if (import_paths.size() == 1) {
        return ImportOnePath(*app, import_paths[0], target, import_again, out, err);
      }
      // Starts at success and can only rise: paths ending with 0, 1 and 0 give 1 in the end.
      int status = 0;
      for (const std::string& path : import_paths) {
        dir = path;
        out << path << ": ";
        try {
          status = std::max(status, ImportOnePath(*app, path, target, import_again, out, err));
        } catch (const Error& e) {
          // Completes the line begun with the path's name. Catching the error inside the loop is
          // what lets the remaining paths be imported.
          out << "not imported\n";
          err << "qlmail: " << OneLine(path + ": " + e.what()) << "\n";
          status = 1;
        }
      }
      return status;
    } else if (export_cmd->parsed()) {
      // Entries that could not be exported are named on err; the status stays 0 as long as
      // ExportFolder itself does not throw.
      FolderExport result = ExportFolder(FolderByKey(*app, key), export_file);
      out << result.written << " written\n";
      for (const auto& line : result.skipped) err << "qlmail: " << OneLine(line) << "\n";
    } else if (compose->parsed()) {
      return Compose(*app, compose_options, out);
    } else if (cli.got_subcommand("folders")) {
      // From the counts read with the index, in one write: no folder object is made.
      FolderIndex index = ClientIndex(*app, true);
      std::string listing;
      for (size_t i = 0; i < index.size(); ++i) {
        listing.append(index.Key(i)).append(1, '\t');
        listing.append(std::to_string(index.ItemCount(i))).append(1, '\n');
      }
      out << listing;
    } else if (items->parsed()) {
      // Streamed in blocks: a folder of a million items lists in flat memory.
      std::string block;
      ListItems(*app, FolderByKey(*app, key),
                [&](std::string_view id, std::string_view class_name, std::string_view subject) {
                  // The three views are copied into the block at once, so nothing here relies on
                  // them after the callback returns. Only the subject goes through OneLine, as a
                  // tab or line break in it would spoil the columns.
                  block.append(id).append("\t").append(class_name).append("\t");
                  block.append(OneLine(std::string(subject))).append("\n");
                  // The shift binds tighter than the comparison, so this tests for 65536 bytes. A
                  // block can run over that by part of a line, as it is checked only after a whole
                  // line was added.
                  if (block.size() >= 1 << 16) {
                    out << block;
                    block.clear();
                  }
                });
      // Writes the remainder that never filled a block; for a small folder this is the whole
      // listing, for an empty one nothing.
      out << block;
    } else if (show->parsed()) {
      ItemPtr item = ns->GetItemFromID(id);
      // An ID that finds no item comes back as null, so this test must come before the item is
      // used, here as in set and open.
      if (!item) throw Error("no item with the entry ID " + id);
      ShowItem(*item, out);
    } else if (add->parsed()) {
      FolderPtr target = folder_key.empty() ? nullptr : FolderByKey(*app, folder_key);
      out << AddItem(*app, kind, target, assignments)->EntryID() << "\n";
    } else if (set->parsed()) {
      ItemPtr item = ns->GetItemFromID(id);
      if (!item) throw Error("no item with the entry ID " + id);
      // Every assignment is applied before the single Save. If one of them throws, Save is not
      // reached.
      for (const auto& assignment : assignments) AssignProperty(*item, assignment);
      item->Save();
    } else if (make->parsed()) {
      auto type = ItemTypeFromKind(kind);
      if (!type)
        throw Error("not an item kind: " + kind +
                    " (mail, appointment, contact, task, journal, note, post)");
      app->CreateItem(*type)->Display();
    } else if (open->parsed()) {
      ItemPtr item = ns->GetItemFromID(id);
      if (!item) throw Error("no item with the entry ID " + id);
      item->Display();
    } else if (close->parsed()) {
      auto inspector = app->ActiveInspector();
      // Without an open inspector there is nothing to close, and that is an error instead of a
      // silent success.
      if (!inspector) throw Error("no item window is open");
      inspector->Close(save ? olSave : olDiscard);
    } else if (explore->parsed()) {
      FolderPtr folder = key.empty() ? ns->GetDefaultFolder(olFolderInbox) : FolderByKey(*app, key);
      folder->GetExplorer()->Display();
    } else if (cli.got_subcommand("windows")) {
      for (const auto& explorer : app->Explorers())
        out << "explorer\t" << OneLine(explorer->Caption()) << "\n";
      for (const auto& inspector : app->Inspectors())
        out << "inspector\t" << OneLine(inspector->Caption()) << "\n";
    } else if (cli.got_subcommand("quit")) {
      app->Quit();
    } else if (cli.got_subcommand("send")) {
      return Send(*app, send_id, out, err);
    } else if (add_folder->parsed()) {
      // FolderByKey never returns null, which is why the calls can be chained on its result.
      FolderPtr folder = FolderByKey(*app, parent)->Folders()->Add(name);
      out << folder->EntryID() << "\n";
    } else if (add_store->parsed()) {
      out << AddStore(*app, name)->EntryID() << "\n";
    } else if (set_version->parsed()) {
      SetClientVersion(*app, text);
    }
    // Reached by the commands that have no status of their own: they either got this far or threw.
    return 0;
  } catch (const Error& e) {
    // The message may quote text from the store or the command line, so it is brought to one line
    // before it is printed.
    err << "qlmail: " << OneLine(e.what()) << "\n";
    return 1;
  }
}

}  // namespace quillora::qlmail
