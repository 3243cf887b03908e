// The Maildir kind of account: a Maildir that a syncer (mbsync, offlineimap) keeps in step with
// a server, taken into the store and given back the client's changes as renames.
//
// Every folder of the Maildir (a folder holding cur/ and new/, found anywhere below the account's
// folder, "INBOX" or the folder itself being the Inbox) is mirrored as an IMAP folder is. A
// message is known by its file's unique name (the part before ":2,"); its flags are the letters
// after ":2," (S seen, F flagged, R answered, T trashed, D draft). The client's flag changes
// rename the file with other letters, a move renames it into the other folder's cur/, a removal
// deletes it; new items of the client are written into cur/ through tmp/. Both sides changing a
// flag since the last pass: the Maildir's value wins, as the server's does for IMAP.
#include "pim/maildir_sync.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "common/text.h"
#include "pim/client.h"
#include "pim/objects.h"
#include "pim/store.h"
#include "pim/sync_state.h"
#include "platform/change_notice.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/process.h"

namespace quillora::pim {
namespace {

// Mirrors a tree of Maildir folders into the store and carries the client's changes back as file
// operations. A pass mirrors the folders, lists their files into one map shared by the later
// steps, pushes the client's moves and removals, and only then pulls folder by folder. The
// database row of a tied message keeps its name, flags and folder as of the last pass, and both
// sides are compared with it to tell who changed what. The follower repeats such passes when files
// or the database change, and starts afresh after an error.
struct MaildirFile {
  std::string unique;  // the name before ":2,"
  std::string path;    // where it is now
  int flags = 0;
};

// "17.x:2,FS" gives kFlagFlagged | kFlagSeen. A name without ":2,", as a fresh delivery in new/
// has, gives 0, and letters other than these five are ignored.
int FlagsOfName(const std::string& name) {
  size_t info = name.rfind(":2,");
  if (info == std::string::npos) return 0;
  int flags = 0;
  for (char c : name.substr(info + 3)) {
    if (c == 'S') flags |= kFlagSeen;
    if (c == 'F') flags |= kFlagFlagged;
    if (c == 'R') flags |= kFlagAnswered;
    if (c == 'T') flags |= kFlagDeleted;
    if (c == 'D') flags |= kFlagDraft;
  }
  return flags;
}

// The letters of flags, in the order Maildir wants them (ASCII).
std::string Letters(int flags) {
  std::string out;
  // No flags give "", so a name built from it still ends in ":2,".
  if (flags & kFlagDraft) out += 'D';
  if (flags & kFlagFlagged) out += 'F';
  if (flags & kFlagAnswered) out += 'R';
  if (flags & kFlagSeen) out += 'S';
  if (flags & kFlagDeleted) out += 'T';
  return out;
}

// Cuts at the same last ":2," as FlagsOfName, so a file keeps its identity when it gains flags or
// goes from new/ to cur/: "17.x" and "17.x:2,S" both give "17.x".
std::string UniqueOf(const std::string& name) {
  size_t info = name.rfind(":2,");
  return info == std::string::npos ? name : name.substr(0, info);
}

bool IsMaildir(const std::string& folder) {
  return platform::FolderExists(folder + "/cur") && platform::FolderExists(folder + "/new");
}

// Every Maildir folder below root, by its path relative to root ("" for root itself).
void FindFolders(const std::string& root, const std::string& relative,
                 std::vector<std::string>& out, int depth = 0) {
  std::string here = relative.empty() ? root : root + "/" + relative;
  if (IsMaildir(here)) out.push_back(relative);
  // Bounds the recursion: a folder 33 levels down is still taken, but not looked into.
  if (depth > 32) return;
  for (const auto& e : platform::ListEntries(here)) {
    if (e.kind != platform::EntryKind::kFolder) continue;
    // These hold messages, not folders. PushNewFolders refuses the same names, since a folder so
    // named would never be found here.
    if (e.name == "cur" || e.name == "new" || e.name == "tmp") continue;
    FindFolders(root, relative.empty() ? e.name : relative + "/" + e.name, out, depth + 1);
  }
}

// The whole relative path is compared, so "sent" is the sent mail folder but "Work/Sent" has no
// role (0).
int RoleOf(const std::string& relative) {
  if (relative.empty() || EqualsNoCase(relative, "INBOX")) return olFolderInbox;
  const std::pair<const char*, int> names[] = {
      {"Sent", olFolderSentMail},
      {"Sent Items", olFolderSentMail},
      {"Drafts", olFolderDrafts},
      {"Trash", olFolderDeletedItems},
      {"Deleted Items", olFolderDeletedItems},
      {"Junk", kFolderJunk},
      {"Spam", kFolderJunk},
  };
  for (const auto& [name, role] : names) {
    if (EqualsNoCase(relative, name)) return role;
  }
  return 0;
}

std::vector<std::string> PathOf(const std::string& relative) {
  if (relative.empty()) return {"INBOX"};
  return Split(relative, "/");
}

class MaildirSyncer {
 public:
  // Needs the members declared in the order account_, app_, store_, because store_ is taken from
  // the opened app_.
  MaildirSyncer(const std::string& profile, const Account& account)
      : account_(account), app_(OpenApplication(profile)), store_(StoreOf(*app_)) {
    app_->GetNamespace("MAPI")->Logon();
    EnsureSyncTables(*store_);
    store_id_ = AccountStoreId(*store_, account_);
    // A missing root must not get as far as Pull, which takes a known message without a listed
    // file as removed and removes its item.
    if (!platform::FolderExists(account_.maildir))
      throw Error("the Maildir " + account_.maildir + " is not there");
  }

  SyncReport& report() { return report_; }
  Store& store() { return *store_; }

  void Pass() {
    std::vector<std::string> found;
    FindFolders(account_.maildir, "", found);
    std::vector<SyncFolder> folders;
    for (const auto& relative : found) {
      std::string remote = relative.empty() ? "INBOX" : relative;
      folders.push_back(MirrorFolder(*store_, account_, store_id_, remote, "/", PathOf(relative),
                                     RoleOf(relative)));
    }
    PushNewFolders(folders);
    // Read again so that the folders PushNewFolders has just mirrored take part in the rest of
    // this pass.
    folders = SyncFolders(*store_, account_.name);
    std::map<std::string, std::map<std::string, MaildirFile>> disk;  // remote -> unique -> file
    // All folders are listed before any file moves, because a move takes an entry out of one
    // folder's map and puts it into another's.
    for (const auto& f : folders) disk[f.remote] = List(f.remote);
    // Runs for all folders before the first Pull, so that Pull finds a moved file under its new
    // folder with its row already there, and does not take it for a new message.
    for (const auto& f : folders) PushMovesAndRemovals(f, folders, disk);
    for (const auto& f : folders) Pull(f, disk[f.remote]);
  }

  // The folders a follower watches: every cur/ and new/.
  std::vector<std::string> WatchedFolders() {
    std::vector<std::string> found, out;
    FindFolders(account_.maildir, "", found);
    for (const auto& relative : found) {
      std::string here = Host(relative.empty() ? "INBOX" : relative);
      out.push_back(here + "/cur");
      out.push_back(here + "/new");
    }
    return out;
  }

 private:
  std::string Host(const std::string& remote) const {
    // "INBOX" can be the root itself or a folder of that name below it; when both are Maildirs,
    // the folder below wins.
    if (remote == "INBOX" && IsMaildir(account_.maildir) && !IsMaildir(account_.maildir + "/INBOX"))
      return account_.maildir;
    return account_.maildir + "/" + remote;
  }

  std::map<std::string, MaildirFile> List(const std::string& remote) {
    std::map<std::string, MaildirFile> files;
    std::string here = Host(remote);
    // cur/ comes second so that its entry replaces the one from new/ when both hold the same
    // unique name.
    for (const char* sub : {"new", "cur"}) {
      for (const auto& e : platform::ListEntries(here + "/" + sub)) {
        if (e.kind != platform::EntryKind::kFile || e.name[0] == '.') continue;
        MaildirFile f{UniqueOf(e.name), here + "/" + sub + "/" + e.name, FlagsOfName(e.name)};
        files[f.unique] = f;
      }
    }
    return files;
  }

  // Folders made in the client below mirrored ones: made in the Maildir for the syncer to carry.
  void PushNewFolders(const std::vector<SyncFolder>& folders) {
    FolderRow root = StoreRoot(*store_, store_id_);
    std::map<std::int64_t, std::string> mirrored;
    for (const auto& f : SyncFolders(*store_, account_.name)) mirrored[f.folder_id] = f.remote;
    // A work list that grows as it is walked: a folder is added once it is mirrored, so a new "A"
    // and a new "B" inside it are both made in one pass.
    std::vector<std::pair<std::int64_t, std::string>> parents = {{root.id, ""}};
    for (size_t i = 0; i < parents.size(); ++i) {
      // Copied, not referenced: the push_back calls below can move the vector's storage.
      auto [parent_id, parent_remote] = parents[i];
      for (const auto& sub : store_->SubFolders(parent_id)) {
        // Folders below one that is not a mail folder are not visited either.
        if (sub.item_type != olMailItem) continue;
        auto m = mirrored.find(sub.id);
        if (m != mirrored.end()) {
          parents.push_back({sub.id, m->second == "INBOX" ? "INBOX" : m->second});
          continue;
        }
        // A folder with a role that is not mirrored stays in the client, and so does everything
        // below it.
        if (sub.role != 0) continue;
        // A name is one folder of the Maildir, never a path.
        if (sub.name.find('/') != std::string::npos || sub.name == "." || sub.name == ".." ||
            sub.name == "cur" || sub.name == "new" || sub.name == "tmp") {
          report_.problems.push_back(
              "the folder \"" + sub.name +
              "\" cannot be a Maildir folder's name; it stays in the client");
          continue;
        }
        std::string remote = (parent_remote.empty() ? "" : parent_remote + "/") + sub.name;
        // The path Host gives for every remote name but "INBOX", so later steps find the folder
        // where it is made here.
        std::string here = account_.maildir + "/" + remote;
        bool made = true;
        for (const char* part : {"/cur", "/new", "/tmp"})
          made = made && platform::CreateFolderPath(here + part);
        if (!made) {
          report_.problems.push_back("cannot make the Maildir folder " + here);
          continue;
        }
        ++report_.folders;
        SyncFolder mirror =
            MirrorFolder(*store_, account_, store_id_, remote, "/", PathOf(remote), 0);
        // The row must point at the very folder the client made: its items are looked up by
        // folder_id, and the next pass would otherwise find that folder unmirrored again.
        if (mirror.folder_id != sub.id) {
          mirror.folder_id = sub.id;
          SaveSyncFolderState(*store_, mirror);
        }
        parents.push_back({sub.id, remote});
      }
    }
    (void)folders;
  }

  void PushMovesAndRemovals(const SyncFolder& f, const std::vector<SyncFolder>& all,
                            std::map<std::string, std::map<std::string, MaildirFile>>& disk) {
    // An item that is no longer in the folder its row names was moved or removed in the client. If
    // it now lies in another mirrored folder its file is moved there; otherwise the file is
    // deleted, even when the item lives on in a folder that is not mirrored.
    for (const auto& item : MaildirItems(*store_, f.id)) {
      auto local = ReadLocalState(*store_, item.item_id);
      if (local && local->folder_id == item.folder_id) continue;
      auto file = disk[f.remote].find(item.name);
      // The file went away as well, so there is nothing to move or delete. With its row forgotten,
      // an item that lies in a mirrored folder can be written there by PushNewItems.
      if (file == disk[f.remote].end()) {
        ForgetMaildirItem(*store_, item.item_id);
        continue;
      }
      const SyncFolder* target = nullptr;
      if (local) {
        for (const auto& other : all)
          if (other.folder_id == local->folder_id) target = &other;
      }
      if (target && target->id != f.id) {
        // A syncer's number for the message in its old folder (mbsync's ",U=N") does not go with
        // it: in the other folder the syncer gives it one of that folder's.
        std::string unique = item.name;
        size_t number = unique.find(",U=");
        // "17.x,U=42" becomes "17.x", and "17.x,U=42,S=9" becomes "17.x,S=9"; the 3 is the length
        // of ",U=".
        if (number != std::string::npos) {
          size_t end = unique.find_first_not_of("0123456789", number + 3);
          unique.erase(number, end == std::string::npos ? std::string::npos : end - number);
        }
        // The file goes to cur/ even if it came from new/, with the letters it has on disk. Flags
        // the client changed are merged later, by Pull of the target folder.
        std::string to =
            Host(target->remote) + "/cur/" + unique + ":2," + Letters(file->second.flags);
        if (!platform::RenameFile(file->second.path, to)) {
          report_.problems.push_back("cannot move " + file->second.path + " to " + to);
          // Row and map stay as they were, so the next pass tries the move again.
          continue;
        }
        // Written after the rename. If the process stops in between, the next pass forgets the old
        // row and Pull can tie the file to the item by its message key.
        sql::WriteTx tx(store_->db());
        MaildirItem moved = item;
        moved.sync_folder = target->id;
        moved.folder_id = local->folder_id;
        moved.name = unique;
        SaveMaildirItem(*store_, moved);
        tx.Commit();
        MaildirFile there = file->second;
        there.path = to;
        there.unique = unique;
        // Pull of the target folder looks the file up by this name; without the entry it would
        // take the moved item as removed.
        disk[target->remote][unique] = there;
      } else {
        if (!platform::DeleteFile(file->second.path)) {
          report_.problems.push_back("cannot remove " + file->second.path);
          continue;
        }
        // Only after the file is deleted: a file left without a row would be pulled back in as a
        // new message.
        ForgetMaildirItem(*store_, item.item_id);
      }
      // Still a valid iterator, as inserting into a std::map does not disturb the others. Were the
      // entry left, Pull would see a file without a row in this folder and try to read it as new.
      disk[f.remote].erase(file);
      ++report_.sent;
    }
  }

  void Pull(const SyncFolder& f, std::map<std::string, MaildirFile>& files) {
    std::map<std::string, MaildirItem> known;
    for (const auto& item : MaildirItems(*store_, f.id)) known[item.name] = item;
    {
      sql::WriteTx tx(store_->db());
      for (auto& [name, item] : known) {
        auto local = ReadLocalState(*store_, item.item_id);
        auto file = files.find(name);
        if (file == files.end()) {
          // Gone from the Maildir (the syncer carried a removal or a move on the server).
          if (local && local->folder_id == item.folder_id) {
            store_->RemoveItem(item.item_id);
            ++report_.removed;
          }
          ForgetMaildirItem(*store_, item.item_id);
          continue;
        }
        // Moved or removed by the client but not yet carried over, because the file operation
        // failed or the change came after that step. The next pass deals with it.
        if (!local || local->folder_id != item.folder_id) continue;
        int disk_flags = file->second.flags;
        // Only seen and flagged are taken from the client. The other bits repeat the last pass's
        // value and so count as unchanged on this side; answered, deleted and draft follow the
        // Maildir alone.
        int local_flags = (local->flags & kFlagSeen) | (local->flags & kFlagFlagged) |
                          (item.flags & ~(kFlagSeen | kFlagFlagged));
        // Last pass's flags are the base of a three-way merge. Say the base is empty, the file has
        // F and the client has set seen: a result of both differs from either side, so the client
        // gets flagged, the file is renamed to end in ":2,FS", and the row keeps both as the next
        // base.
        int result = MergeFlags(item.flags, disk_flags, local_flags);
        if ((result & (kFlagSeen | kFlagFlagged)) != (local_flags & (kFlagSeen | kFlagFlagged))) {
          WriteLocalFlags(*store_, item.item_id, result);
          ++report_.updated;
        }
        if (result != disk_flags) {
          std::string path = file->second.path;
          std::string folder = path.substr(0, path.rfind('/'));
          folder = folder.substr(0, folder.rfind('/'));  // the Maildir folder, above cur/ or new/
          // A file whose flags change leaves new/ for cur/, where Maildir keeps names with flag
          // letters; one without a change stays where it is.
          std::string to = folder + "/cur/" + name + ":2," + Letters(result);
          if (platform::RenameFile(path, to)) {
            file->second.path = to;
            ++report_.sent;
          } else {
            report_.problems.push_back("cannot rename " + path);
            // With the file's real flags as the base, the client's differing flags still count as
            // its change, and the next pass tries the rename again.
            result = disk_flags;
          }
        }
        if (result != item.flags) {
          item.flags = result;
          SaveMaildirItem(*store_, item);
        }
      }
      tx.Commit();
    }
    // New files.
    std::uint64_t limit = MessageSizeLimit();
    int in_batch = 0;
    std::unique_ptr<sql::WriteTx> tx;
    for (const auto& [name, file] : files) {
      // Files with a row were handled above, including those PushMovesAndRemovals has just moved
      // here, since known was read after that step.
      if (known.count(name)) continue;
      bool too_large = false;
      auto bytes = platform::ReadFile(file.path, limit, &too_large);
      if (!bytes) {
        if (too_large)
          report_.problems.push_back(file.path + " is larger than the message size limit");
        continue;  // gone meanwhile, or unreadable: the next pass looks again
      }
      // Opened at the first readable new file, so a folder with nothing new starts no second write
      // transaction.
      if (!tx) tx = std::make_unique<sql::WriteTx>(store_->db());
      try {
        std::int64_t id;
        std::string key = MessageKey(*bytes);
        // A message already in the folder but without a row is tied to the file instead of being
        // stored twice, for example when PushNewItems wrote the file but its row was never saved.
        // It does not count as fetched.
        if (auto tied = UntiedItemWithKey(*store_, f.folder_id, key)) {
          id = *tied;
        } else {
          id = StoreReceived(*store_, f.folder_id, *bytes);
          ++report_.fetched;
        }
        WriteLocalFlags(*store_, id, file.flags);
        SaveMaildirItem(*store_, {id, f.id, name, file.flags, f.folder_id});
      } catch (const sql::FullError&) {
        throw;
      } catch (const Error& e) {
        report_.problems.push_back(file.path + " cannot be stored: " + e.what());
      }
      // Commits in batches of 500 files, those that failed included, so that a long first pass
      // keeps most of its work if it is cut short.
      if (++in_batch >= 500) {
        // Attachment data goes to disk before the rows that refer to it are committed; the last
        // batch below keeps the same order.
        store_->MakeAttachmentFileDurable();
        tx->Commit();
        tx.reset();
        in_batch = 0;
      }
    }
    if (tx) {
      store_->MakeAttachmentFileDurable();
      tx->Commit();
    }
    // Comes last, once existing files have been tied to their items; earlier, it would write a
    // second file for an item that already has one.
    PushNewItems(f);
  }

  // Items of the client in a mirrored folder that no file holds: written into the Maildir.
  void PushNewItems(const SyncFolder& f) {
    std::vector<std::int64_t> ids;
    {
      // An item with a row in maildir_items or sync_items is already tied to a message and is left
      // out. The ids are gathered first, so that this statement is finished before the loop below
      // writes to the same database.
      sql::Stmt s(store_->db(),
                  "SELECT id FROM items WHERE folder_id = ? AND item_type IN (0, 6) AND saved = 1 "
                  "AND id NOT IN (SELECT item_id FROM maildir_items) AND id NOT IN "
                  "(SELECT item_id FROM sync_items) ORDER BY seq");
      s.Bind(1, f.folder_id);
      while (s.Step()) ids.push_back(s.Int(0));
    }
    for (std::int64_t id : ids) {
      std::string bytes;
      try {
        // A received message is written back with its stored bytes; only an item without them is
        // composed anew.
        if (auto raw = store_->ReceivedMessage(id)) {
          bytes = *raw;
        } else {
          auto mail = std::dynamic_pointer_cast<MailItem>(LoadItemObject(store_, id));
          if (!mail) continue;
          bytes = ComposeMessage(*mail);
        }
      } catch (const Error& e) {
        report_.problems.push_back("an item cannot be written: " + std::string(e.what()));
        continue;
      }
      auto local = ReadLocalState(*store_, id);
      // An item without a local state is written as seen.
      int flags = local ? local->flags : kFlagSeen;
      // Item 42 written by process 7 at second 1000 is named "1000.Q42P7.quillora"; the id keeps
      // names apart within one second.
      std::string unique = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()) +
                           ".Q" + std::to_string(id) + "P" +
                           std::to_string(platform::CurrentProcessId()) + ".quillora";
      std::string here = Host(f.remote);
      std::string temporary = here + "/tmp/" + unique;
      std::string final_path = here + "/cur/" + unique + ":2," + Letters(flags);
      // The rename makes the message appear in cur/ complete, never half written. On failure no
      // row is saved, so the next pass picks the item again.
      if (!platform::WriteFileAtomic(temporary, bytes) ||
          !platform::RenameFile(temporary, final_path)) {
        platform::DeleteFile(temporary);
        report_.problems.push_back("cannot write " + final_path);
        continue;
      }
      // Saved only once the file is in place: a row without a file would make the next Pull remove
      // the client's item.
      sql::WriteTx tx(store_->db());
      SaveMaildirItem(*store_, {id, f.id, unique, flags, f.folder_id});
      tx.Commit();
      ++report_.sent;
    }
  }

  Account account_;
  ApplicationPtr app_;
  std::shared_ptr<Store> store_;
  std::int64_t store_id_ = 0;
  SyncReport report_;
};

// Keeps no state of its own: each Sync opens a syncer for itself, and Follow opens a new one on
// each round, so one instance can serve all Maildir accounts.
class MaildirKind : public AccountKind {
 public:
  const char* Name() const override { return "Maildir"; }
  bool Serves(const Account& account) const override { return !account.maildir.empty(); }

  // Looks at the disk alone: it opens no store and changes nothing.
  void Test(const Account& account, std::vector<std::string>& lines) override {
    if (!platform::FolderExists(account.maildir))
      throw Error("the Maildir " + account.maildir + " is not there");
    std::vector<std::string> found;
    FindFolders(account.maildir, "", found);
    if (found.empty()) throw Error(account.maildir + " holds no Maildir folder (cur/ and new/)");
    for (const auto& relative : found)
      lines.push_back("folder " + (relative.empty() ? "INBOX" : relative));
  }

  SyncReport Sync(const std::string& profile, const Account& account) override {
    MaildirSyncer syncer(profile, account);
    syncer.Pass();
    return syncer.report();
  }

  // The outer loop opens the store, does a full pass and sets up the watches; the inner one waits
  // for changes. An exception from either drops all of that, and the outer loop builds it anew
  // after a pause.
  void Follow(const std::string& profile, const Account& account, FollowStop& stop,
              const std::function<void(const std::string&)>& report) override {
    platform::UseChangeNotices(true);
    double pause = 1;
    while (!stop.Stopped()) {
      try {
        MaildirSyncer syncer(profile, account);
        syncer.Pass();
        for (const auto& line : syncer.report().problems) report(line);
        // The report adds up over passes, so it is cleared once its problems are told; otherwise
        // they would be told again after the next pass.
        syncer.report() = SyncReport{};
        // The kernel tells of new, renamed and removed files; the client's commits are seen by
        // the database's data version; the folders are looked for again now and then.
        std::vector<std::unique_ptr<platform::ChangeNotice>> notices;
        for (const auto& folder : syncer.WatchedFolders())
          if (auto n = platform::ChangeNotice::Watch(folder, {})) notices.push_back(std::move(n));
        // A connection of its own, because SQLite's data_version changes only for commits made by
        // other connections. It therefore sees the client's commits and the syncer's alike.
        sql::Db watcher(syncer.store().path(), "the store " + syncer.store().path());
        std::int64_t seen = watcher.QueryInt("PRAGMA data_version").value_or(0);
        auto last_scan = std::chrono::steady_clock::now();
        pause = 1;
        while (!stop.Wait(0.2)) {
          bool changed = false;
          // Changed() stands on the left so that every notice is asked, even after one has said
          // yes.
          for (auto& n : notices) changed = n->Changed() || changed;
          std::int64_t now = watcher.QueryInt("PRAGMA data_version").value_or(0);
          if (now != seen) changed = true;
          // A pass is due every 30 s even when no change was seen, which also covers folders that
          // could not be watched.
          bool rescan = std::chrono::steady_clock::now() - last_scan > std::chrono::seconds(30);
          if (!changed && !rescan) continue;
          syncer.Pass();
          // The pass itself commits and renames files. Taking the new version and emptying the
          // notices keeps it from setting off another pass by its own doing.
          seen = watcher.QueryInt("PRAGMA data_version").value_or(0);
          for (auto& n : notices) n->Changed();
          for (const auto& line : syncer.report().problems) report(line);
          syncer.report() = SyncReport{};
          if (rescan) break;  // folders made or removed: watched afresh
        }
      } catch (const std::exception& e) {
        report(std::string(e.what()) + "; trying again in " +
               std::to_string(static_cast<int>(pause)) + " s");
        if (stop.Wait(pause)) return;
        // Repeated failures wait 1, 2, 4, 8, 16, 32 and then 60 s; a first pass that succeeds sets
        // the pause back to 1.
        pause = std::min(pause * 2, 60.0);
      }
    }
  }
};

}  // namespace

AccountKind& MaildirAccountKind() {
  static MaildirKind kind;
  return kind;
}

}  // namespace quillora::pim
