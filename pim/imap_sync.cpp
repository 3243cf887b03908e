// The IMAP kind of account: a pass both ways between a server and its store, and the follower.
//
// A pass runs in two phases so that nothing is taken twice: first the client's moves and
// removals of items the server has are carried to the server for every folder, then each folder
// takes the server's changes, adds the client's new items to the server and carries the client's
// flags.
#include "pim/imap_sync.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "common/text.h"
#include "pim/client.h"
#include "pim/credentials.h"
#include "pim/imap_loader.h"
#include "pim/imap_names.h"
#include "pim/objects.h"
#include "pim/store.h"
#include "pim/sync_state.h"
#include "platform/settings.h"

namespace quillora::pim {
namespace {

// At most this many messages, or bytes of them, are fetched and stored in one transaction.
constexpr size_t kFetchBatch = 200;
constexpr std::uint64_t kFetchBatchBytes = 32 * 1024 * 1024;
constexpr int kLocalFlags = kFlagSeen | kFlagFlagged;
constexpr int kKeptFlags = kFlagSeen | kFlagFlagged | kFlagAnswered | kFlagDeleted | kFlagDraft;

// The seconds every answer of a server is waited for: the setting "Client"/"ServerTimeout".
int ServerTimeout() {
  double seconds =
      Val(Trim(platform::GetSetting(platform::kApplication, "Client", "ServerTimeout", "60")));
  if (!(seconds >= 1) || seconds > 3600) seconds = 60;
  return static_cast<int>(seconds);
}

// How often the follower looks at the folders other than the Inbox, in seconds: the setting
// "Client"/"SyncInterval".
double SyncInterval() {
  double seconds =
      Val(Trim(platform::GetSetting(platform::kApplication, "Client", "SyncInterval", "60")));
  if (!(seconds >= 1) || seconds > 86400) seconds = 60;
  return seconds;
}

ImapEndpoint EndpointOf(const Account& account) {
  ImapEndpoint e;
  std::string url = account.imap;
  size_t colon = url.find("://");
  std::string scheme = LCase(url.substr(0, colon));
  e.implicit_tls = scheme == "imaps";
  std::string rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  e.port = e.implicit_tls ? 993 : 143;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    e.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size() && rest[close + 1] == ':')
      e.port = static_cast<int>(Val(rest.substr(close + 2)));
  } else {
    size_t port = rest.rfind(':');
    e.host = rest.substr(0, port);
    if (port != std::string::npos) e.port = static_cast<int>(Val(rest.substr(port + 1)));
  }
  if (e.port <= 0 || e.port > 65535) throw Error("the IMAP address " + url + " has no usable port");
  e.pin = LCase(account.pin);
  e.user = account.user;
  auto password = PasswordFor(account.imap, account.user);
  if (!password)
    throw Error("no password is kept for " + account.user + " at " + RedactAddress(url) +
                " (add the account again)");
  e.password = *password;
  e.timeout_seconds = ServerTimeout();
  e.max_literal = MessageSizeLimit();
  return e;
}

// One session with the server; every failure is an Error with the module's line.
class Connection {
 public:
  explicit Connection(const Account& account) : api_(Imap()) {
    ImapEndpoint endpoint = EndpointOf(account);
    std::string error;
    session_ = api_.open(endpoint, &error);
    if (!session_) throw Error(error);
  }
  ~Connection() { api_.close(session_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const ImapApi& api() const { return api_; }
  ImapSession* session() const { return session_; }
  bool Has(const char* capability) { return api_.has(session_, capability); }
  /// Throws prefix and the error when ok is false (error is read after the call that set it).
  void Check(bool ok, const std::string& prefix, const std::string& error) {
    if (!ok) throw Error(prefix + error);
  }

 private:
  const ImapApi& api_;
  ImapSession* session_ = nullptr;
};

// The standard folder a server folder stands for: by its special-use flag, the Inbox by name.
int RoleByFlags(const ImapFolderInfo& f) {
  if (EqualsNoCase(f.name, "INBOX")) return olFolderInbox;
  for (const auto& flag : f.flags) {
    if (EqualsNoCase(flag, "\\Sent")) return olFolderSentMail;
    if (EqualsNoCase(flag, "\\Drafts")) return olFolderDrafts;
    if (EqualsNoCase(flag, "\\Trash")) return olFolderDeletedItems;
    if (EqualsNoCase(flag, "\\Junk")) return kFolderJunk;
  }
  return 0;
}

// For a server without special-use flags: the usual names of the standard folders, at the top.
int RoleByName(const ImapFolderInfo& f) {
  if (!f.delimiter.empty() && f.name.find(f.delimiter) != std::string::npos) return 0;
  const std::pair<const char*, int> names[] = {
      {"Sent", olFolderSentMail},
      {"Sent Items", olFolderSentMail},
      {"Sent Messages", olFolderSentMail},
      {"Drafts", olFolderDrafts},
      {"Trash", olFolderDeletedItems},
      {"Deleted Items", olFolderDeletedItems},
      {"Deleted Messages", olFolderDeletedItems},
      {"Junk", kFolderJunk},
      {"Spam", kFolderJunk},
      {"Junk E-mail", kFolderJunk},
  };
  for (const auto& [name, role] : names) {
    if (EqualsNoCase(f.name, name)) return role;
  }
  return 0;
}

bool Selectable(const ImapFolderInfo& f) {
  for (const auto& flag : f.flags) {
    if (EqualsNoCase(flag, "\\Noselect") || EqualsNoCase(flag, "\\NonExistent")) return false;
  }
  return true;
}

class Syncer {
 public:
  Syncer(const std::string& profile, const Account& account)
      : account_(account), app_(OpenApplication(profile)), store_(StoreOf(*app_)) {
    app_->GetNamespace("MAPI")->Logon();
    EnsureSyncTables(*store_);
    store_id_ = AccountStoreId(*store_, account_);
  }

  SyncReport& report() { return report_; }

  void Pass(Connection& c) {
    std::vector<ImapFolderInfo> listed;
    std::string error;
    c.Check(c.api().list(c.session(), &listed, &error), "", error);
    std::vector<SyncFolder> folders = MirrorFolders(c, listed);
    for (auto& f : folders) PushMovesAndRemovals(c, f, folders);
    for (auto& f : folders) Pull(c, f);
  }

  // The Inbox's mirror (made when missing), for the follower.
  std::optional<SyncFolder> Inbox() {
    for (auto& f : SyncFolders(*store_, account_.name)) {
      if (EqualsNoCase(f.remote, "INBOX")) return f;
    }
    return std::nullopt;
  }

  void PullOne(Connection& c, SyncFolder folder) {
    std::vector<SyncFolder> all = SyncFolders(*store_, account_.name);
    PushMovesAndRemovals(c, folder, all);
    Pull(c, folder);
  }

  Store& store() { return *store_; }

 private:
  // ---- folders ----

  std::vector<SyncFolder> MirrorFolders(Connection& c, std::vector<ImapFolderInfo>& listed) {
    std::string delimiter = "/";
    for (const auto& f : listed) {
      if (!f.delimiter.empty()) {
        delimiter = f.delimiter;
        break;
      }
    }
    std::string error;
    // What changed on either side to the folders mirrored before. A rename changes the names of
    // the folders below too: the server is listed again after one, and the look starts over.
    std::map<std::string, const ImapFolderInfo*> by_name;
    for (int round = 0; round < 100; ++round) {
      by_name.clear();
      for (const auto& f : listed) by_name[f.name] = &f;
      bool renamed = false;
      for (const auto& known : SyncFolders(*store_, account_.name)) {
        auto local = store_->FolderById(known.folder_id);
        auto on_server = by_name.find(known.remote);
        if (on_server == by_name.end()) {
          // Gone from the server: its mirror goes too, unless it is a standard folder.
          if (local && local->role == 0) {
            store_->RemoveFolder(local->id);
            ++report_.folders;
          }
          ForgetSyncFolder(*store_, known.id);
          continue;
        }
        if (!local) {
          int role = RoleByFlags(*on_server->second);
          ForgetSyncFolder(*store_, known.id);
          if (role == 0) {
            // Removed in the client: removed on the server.
            if (c.api().remove(c.session(), known.remote, &error)) {
              by_name.erase(on_server);
              ++report_.folders;
            } else {
              report_.problems.push_back("the folder " + known.remote + ": " + error);
            }
          }
          continue;
        }
        if (local->role != 0) continue;
        std::string wanted = RemoteNameOf(*local, known, delimiter);
        if (wanted.empty() || wanted == known.remote) continue;
        // Renamed or moved in the client.
        if (!c.api().rename(c.session(), known.remote, wanted, &error)) {
          report_.problems.push_back("renaming the folder " + known.remote + ": " + error);
          continue;
        }
        RenameRemote(known.remote, wanted, delimiter);
        ++report_.folders;
        listed.clear();
        c.Check(c.api().list(c.session(), &listed, &error), "", error);
        renamed = true;
        break;
      }
      if (!renamed) break;
    }
    // Folders removed from the server just now are left out of the mirroring below.
    std::vector<ImapFolderInfo> kept;
    for (const auto& f : listed) {
      if (by_name.count(f.name)) kept.push_back(f);
    }
    listed = std::move(kept);
    by_name.clear();
    for (const auto& f : listed) by_name[f.name] = &f;

    // Every server folder mirrored; the standard roles to the first folder that has each.
    std::set<int> roles_taken;
    bool special_use = false;
    for (const auto& f : listed)
      special_use = special_use || (RoleByFlags(f) != 0 && !EqualsNoCase(f.name, "INBOX"));
    for (const auto& f : listed) {
      if (!Selectable(f)) continue;
      if (!by_name.count(f.name)) continue;
      int role = RoleByFlags(f);
      if (role == 0 && !special_use) role = RoleByName(f);
      if (role != 0 && !roles_taken.insert(role).second) role = 0;
      MirrorFolder(*store_, account_, store_id_, f.name, f.delimiter,
                   RemoteFolderPath(f.name, f.delimiter), role);
    }

    // Folders made in the client below mirrored ones (or at the top of the store).
    PushNewFolders(c, delimiter);
    return SyncFolders(*store_, account_.name);
  }

  // The server name a mirrored folder should have by its place in the client; "" when its
  // parent is not mirrored (it is left where it is).
  std::string RemoteNameOf(const FolderRow& local, const SyncFolder& known,
                           const std::string& delimiter) {
    std::string name = EncodeModifiedUtf7(local.name);
    FolderRow root = StoreRoot(*store_, store_id_);
    if (local.parent_id == root.id) {
      // A top folder keeps its server name when only its letter case differs in the decoding.
      auto path = RemoteFolderPath(known.remote, delimiter);
      if (path.size() == 1 && path[0] == local.name) return known.remote;
      return name;
    }
    for (const auto& f : SyncFolders(*store_, account_.name)) {
      if (f.folder_id == local.parent_id) {
        auto path = RemoteFolderPath(known.remote, delimiter);
        std::string wanted = f.remote + delimiter + name;
        if (!path.empty() && path.back() == local.name &&
            known.remote.rfind(f.remote + delimiter, 0) == 0)
          return known.remote;
        return wanted;
      }
    }
    return "";
  }

  // After a rename on the server, the mirrors of the folder and of those below it follow.
  void RenameRemote(const std::string& from, const std::string& to, const std::string& delimiter) {
    sql::WriteTx tx(store_->db());
    for (auto f : SyncFolders(*store_, account_.name)) {
      if (f.remote == from) {
        f.remote = to;
      } else if (f.remote.rfind(from + delimiter, 0) == 0) {
        f.remote = to + f.remote.substr(from.size());
      } else {
        continue;
      }
      SaveSyncFolderState(*store_, f);
    }
    tx.Commit();
  }

  void PushNewFolders(Connection& c, const std::string& delimiter) {
    FolderRow root = StoreRoot(*store_, store_id_);
    std::map<std::int64_t, std::string> mirrored;  // local folder -> server name
    for (const auto& f : SyncFolders(*store_, account_.name)) mirrored[f.folder_id] = f.remote;
    std::vector<std::pair<std::int64_t, std::string>> parents = {{root.id, ""}};
    for (size_t i = 0; i < parents.size(); ++i) {
      auto [parent_id, parent_remote] = parents[i];
      for (const auto& sub : store_->SubFolders(parent_id)) {
        if (sub.item_type != olMailItem) continue;
        auto m = mirrored.find(sub.id);
        if (m != mirrored.end()) {
          parents.push_back({sub.id, m->second});
          continue;
        }
        if (sub.role != 0) continue;
        std::string remote =
            (parent_remote.empty() ? "" : parent_remote + delimiter) + EncodeModifiedUtf7(sub.name);
        std::string error;
        if (!c.api().create(c.session(), remote, &error)) {
          report_.problems.push_back("making the folder " + sub.name + " on the server: " + error);
          continue;
        }
        ++report_.folders;
        SyncFolder made = MirrorFolder(*store_, account_, store_id_, remote, delimiter,
                                       RemoteFolderPath(remote, delimiter), 0);
        if (made.folder_id != sub.id) {
          // Tie the mirror to the folder the client made (it is found by its path, but a folder
          // of that name for other items could have given another).
          made.folder_id = sub.id;
          SaveSyncFolderState(*store_, made);
        }
        parents.push_back({sub.id, remote});
      }
    }
  }

  // ---- items: the client's moves and removals ----

  ImapSelected Select(Connection& c, const SyncFolder& f) {
    ImapSelected selected;
    std::string error;
    c.Check(c.api().select(c.session(), f.remote, &selected, &error),
            "the folder " + f.remote + ": ", error);
    return selected;
  }

  void PushMovesAndRemovals(Connection& c, SyncFolder& f, const std::vector<SyncFolder>& all) {
    if (f.uidvalidity == 0) return;  // never taken yet: nothing of the client's to carry
    std::vector<SyncItem> known = SyncItems(*store_, f.id);
    bool any = false;
    for (const auto& item : known) {
      if (item.uidvalidity != f.uidvalidity) continue;
      auto local = ReadLocalState(*store_, item.item_id);
      if (local && local->folder_id == item.folder_id) continue;
      any = true;
      break;
    }
    if (!any) return;
    ImapSelected selected = Select(c, f);
    if (selected.uidvalidity != f.uidvalidity) return;  // the folder is taken again below
    std::string error;
    for (const auto& item : known) {
      if (item.uidvalidity != f.uidvalidity) continue;
      auto local = ReadLocalState(*store_, item.item_id);
      if (local && local->folder_id == item.folder_id) continue;
      const SyncFolder* target = nullptr;
      if (local) {
        for (const auto& other : all) {
          if (other.folder_id == local->folder_id) target = &other;
        }
      }
      if (target && target->id != f.id) {
        std::uint32_t new_uid = 0;
        if (!c.api().move(c.session(), item.uid, target->remote, &new_uid, &error)) {
          report_.problems.push_back("moving a message to " + target->remote + ": " + error);
          continue;
        }
        sql::WriteTx tx(store_->db());
        ForgetSyncItem(*store_, item.item_id);
        if (new_uid != 0 && target->uidvalidity != 0) {
          SyncItem moved = item;
          moved.sync_folder = target->id;
          moved.uidvalidity = target->uidvalidity;
          moved.uid = new_uid;
          moved.folder_id = local->folder_id;
          SaveSyncItem(*store_, moved);
        }
        tx.Commit();
      } else {
        // Removed in the client, or moved out of the account's folders.
        if (!c.api().expunge(c.session(), item.uid, &error)) {
          report_.problems.push_back("removing a message from " + f.remote + ": " + error);
          continue;
        }
        ForgetSyncItem(*store_, item.item_id);
      }
      ++report_.sent;
    }
  }

  // ---- items: the server's changes, the client's flags and new items ----

  struct Fetched {
    std::uint32_t uid;
    int flags;
    std::string bytes;
  };

  static bool TakeMessage(void* context, std::uint32_t uid, int flags, const char* bytes,
                          std::size_t size) {
    static_cast<std::vector<Fetched>*>(context)->push_back({uid, flags, std::string(bytes, size)});
    return true;
  }

  void Pull(Connection& c, SyncFolder& f) {
    ImapSelected selected = Select(c, f);
    std::string error;
    bool taken_again = f.uidvalidity != 0 && selected.uidvalidity != f.uidvalidity;
    if (taken_again) {
      // The server numbers the folder afresh: the items stay and are tied again by their keys.
      sql::Stmt s(store_->db(), "DELETE FROM sync_items WHERE sync_folder = ?");
      s.Bind(1, f.id).Run();
      f.modseq = 0;
      f.uidnext = 0;
      report_.problems.push_back("the folder " + f.remote +
                                 " was renumbered by the server (UIDVALIDITY changed); its items "
                                 "were matched again");
    }
    std::map<std::uint32_t, SyncItem> known;
    for (const auto& item : SyncItems(*store_, f.id)) {
      if (item.uidvalidity == selected.uidvalidity) known[item.uid] = item;
    }

    bool by_modseq = !taken_again && selected.highestmodseq > 0 && f.modseq > 0 &&
                     f.uidvalidity == selected.uidvalidity;
    bool quiet = by_modseq && selected.highestmodseq == f.modseq && selected.uidnext == f.uidnext &&
                 selected.exists == known.size();
    std::map<std::uint32_t, ImapMessageInfo> server;  // what the server told of
    bool complete = false;                            // server holds every UID it has
    if (!quiet) {
      std::vector<ImapMessageInfo> list;
      c.Check(c.api().messages(c.session(), 1, by_modseq ? f.modseq : 0, false, &list, &error),
              "the folder " + f.remote + ": ", error);
      for (auto& m : list) server[m.uid] = m;
      complete = !by_modseq;
      if (!complete) {
        size_t new_count = 0;
        for (const auto& [uid, m] : server) new_count += known.count(uid) ? 0 : 1;
        if (selected.exists != known.size() + new_count) {
          // Something went: every UID is listed to find what.
          list.clear();
          c.Check(c.api().messages(c.session(), 1, 0, false, &list, &error),
                  "the folder " + f.remote + ": ", error);
          server.clear();
          for (auto& m : list) server[m.uid] = m;
          complete = true;
        }
      }
    }

    // Messages gone from the server; flags of those kept.
    {
      sql::WriteTx tx(store_->db());
      for (auto it = known.begin(); it != known.end();) {
        SyncItem& item = it->second;
        auto local = ReadLocalState(*store_, item.item_id);
        if (complete && !server.count(item.uid)) {
          if (local) {
            store_->RemoveItem(item.item_id);
            ++report_.removed;
          }
          ForgetSyncItem(*store_, item.item_id);
          it = known.erase(it);
          continue;
        }
        if (!local || local->folder_id != item.folder_id) {
          ++it;  // carried in the first phase, or failed there
          continue;
        }
        auto s = server.find(item.uid);
        int server_flags = s != server.end() ? s->second.flags & kKeptFlags : item.flags;
        int local_flags = (local->flags & kLocalFlags) | (item.flags & ~kLocalFlags);
        int result = MergeFlags(item.flags, server_flags, local_flags);
        if ((result & kLocalFlags) != (local_flags & kLocalFlags)) {
          WriteLocalFlags(*store_, item.item_id, result);
          ++report_.updated;
        }
        if (result != server_flags) {
          int add = result & ~server_flags, remove = server_flags & ~result;
          if (c.api().store(c.session(), item.uid, add, remove, &error)) {
            ++report_.sent;
          } else {
            report_.problems.push_back("changing flags in " + f.remote + ": " + error);
            result = server_flags;
          }
        }
        if (result != item.flags) {
          item.flags = result;
          SaveSyncItem(*store_, item);
        }
        ++it;
      }
      tx.Commit();
    }

    // New messages: tied to an item the client has already (by key), or fetched.
    std::uint32_t first_new = 0;
    for (const auto& [uid, m] : server) {
      if (!known.count(uid) && (first_new == 0 || uid < first_new)) first_new = uid;
    }
    if (quiet) first_new = 0;
    std::uint32_t highest = 0;
    if (first_new != 0) {
      std::vector<ImapMessageInfo> fresh;
      c.Check(c.api().messages(c.session(), first_new, 0, true, &fresh, &error),
              "the folder " + f.remote + ": ", error);
      std::uint64_t limit = MessageSizeLimit();
      std::vector<ImapMessageInfo> to_fetch;
      {
        sql::WriteTx tx(store_->db());
        for (const auto& m : fresh) {
          highest = std::max(highest, m.uid);
          if (known.count(m.uid)) continue;
          if (!m.message_id.empty()) {
            if (auto id = UntiedItemWithKey(*store_, f.folder_id, "id:" + m.message_id)) {
              SyncItem tied{*id,        f.id, selected.uidvalidity, m.uid, m.flags & kKeptFlags,
                            f.folder_id};
              WriteLocalFlags(*store_, *id, tied.flags);
              SaveSyncItem(*store_, tied);
              known[m.uid] = tied;
              continue;
            }
          }
          if (m.size > limit) {
            report_.problems.push_back("message " + std::to_string(m.uid) + " of " + f.remote +
                                       " is larger (" + std::to_string(m.size) +
                                       " bytes) than the message size limit; not fetched");
            continue;
          }
          to_fetch.push_back(m);
        }
        tx.Commit();
      }
      FetchAndStore(c, f, selected.uidvalidity, to_fetch);
    }

    PushNewItems(c, f, selected.uidvalidity);

    SyncFolder was = f;
    f.uidvalidity = selected.uidvalidity;
    f.uidnext = std::max(selected.uidnext, highest + 1);
    f.modseq = selected.highestmodseq;
    if (f.uidvalidity != was.uidvalidity || f.uidnext != was.uidnext || f.modseq != was.modseq ||
        taken_again)
      SaveSyncFolderState(*store_, f);
  }

  void FetchAndStore(Connection& c, const SyncFolder& f, std::uint32_t uidvalidity,
                     const std::vector<ImapMessageInfo>& messages) {
    std::string error;
    for (size_t start = 0; start < messages.size();) {
      std::vector<std::uint32_t> uids;
      std::uint64_t bytes = 0;
      size_t end = start;
      while (end < messages.size() && uids.size() < kFetchBatch &&
             (uids.empty() || bytes + messages[end].size <= kFetchBatchBytes)) {
        uids.push_back(messages[end].uid);
        bytes += messages[end].size;
        ++end;
      }
      start = end;
      std::vector<Fetched> fetched;
      c.Check(c.api().fetch(c.session(), uids, &Syncer::TakeMessage, &fetched, &error),
              "the folder " + f.remote + ": ", error);
      // The batch is stored whole: what is stored has its key, so a pass cut short takes only the
      // rest when run again.
      sql::WriteTx tx(store_->db());
      for (const auto& m : fetched) {
        if (SyncItemByUid(*store_, f.id, uidvalidity, m.uid)) continue;
        std::int64_t id;
        try {
          sql::Stmt(store_->db(), "SAVEPOINT imap_message").Run();
          id = StoreReceived(*store_, f.folder_id, m.bytes);
          sql::Stmt(store_->db(), "RELEASE imap_message").Run();
        } catch (const sql::FullError&) {
          throw;
        } catch (const Error& e) {
          sql::Stmt(store_->db(), "ROLLBACK TO imap_message").Run();
          sql::Stmt(store_->db(), "RELEASE imap_message").Run();
          report_.problems.push_back("message " + std::to_string(m.uid) + " of " + f.remote +
                                     " cannot be stored: " + e.what());
          continue;
        }
        WriteLocalFlags(*store_, id, m.flags);
        SaveSyncItem(*store_, {id, f.id, uidvalidity, m.uid, m.flags & kKeptFlags, f.folder_id});
        ++report_.fetched;
      }
      store_->MakeAttachmentFileDurable();
      tx.Commit();
    }
  }

  // Items of the folder tied to no server message (saved there in the client, or kept when the
  // server renumbered the folder) are added to the server.
  void PushNewItems(Connection& c, const SyncFolder& f, std::uint32_t uidvalidity) {
    std::vector<std::int64_t> ids;
    {
      sql::Stmt s(store_->db(),
                  "SELECT id FROM items WHERE folder_id = ? AND item_type IN (0, 6) AND saved = 1 "
                  "AND id NOT IN (SELECT item_id FROM sync_items) AND id NOT IN "
                  "(SELECT item_id FROM maildir_items) ORDER BY seq");
      s.Bind(1, f.folder_id);
      while (s.Step()) ids.push_back(s.Int(0));
    }
    std::string error;
    for (std::int64_t id : ids) {
      std::string bytes;
      try {
        if (auto raw = store_->ReceivedMessage(id)) {
          bytes = *raw;
        } else {
          auto mail = std::dynamic_pointer_cast<MailItem>(LoadItemObject(store_, id));
          if (!mail) continue;
          bytes = ComposeMessage(*mail);
        }
      } catch (const Error& e) {
        report_.problems.push_back("an item of " + f.remote + " cannot be written: " + e.what());
        continue;
      }
      auto local = ReadLocalState(*store_, id);
      int flags = local ? local->flags : kFlagSeen;
      std::uint32_t validity = 0, uid = 0;
      if (!c.api().append(c.session(), f.remote, bytes, flags, &validity, &uid, &error)) {
        report_.problems.push_back("adding an item to " + f.remote + ": " + error);
        continue;
      }
      ++report_.sent;
      sql::WriteTx tx(store_->db());
      // Its key, so that the server's copy ties to it when the server gives no UID back.
      sql::Stmt key(store_->db(), "INSERT OR IGNORE INTO message_keys(item_id, key) VALUES(?, ?)");
      key.Bind(1, id).Bind(2, MessageKey(bytes)).Run();
      if (uid != 0 && validity == uidvalidity)
        SaveSyncItem(*store_, {id, f.id, validity, uid, flags, f.folder_id});
      tx.Commit();
    }
  }

  Account account_;
  ApplicationPtr app_;
  std::shared_ptr<Store> store_;
  std::int64_t store_id_ = 0;
  SyncReport report_;
};

class ImapKind : public AccountKind {
 public:
  const char* Name() const override { return "IMAP"; }
  bool Serves(const Account& account) const override { return !account.imap.empty(); }

  void Test(const Account& account, std::vector<std::string>& lines) override {
    Connection c(account);
    lines.push_back("logged in to " + RedactAddress(account.imap) + " as " + account.user);
    std::vector<std::string> offered;
    for (const char* cap :
         {"IDLE", "CONDSTORE", "QRESYNC", "NOTIFY", "MOVE", "UIDPLUS", "SPECIAL-USE"}) {
      if (c.Has(cap)) offered.push_back(cap);
    }
    lines.push_back(offered.empty()
                        ? std::string("the server offers no IDLE, CONDSTORE, MOVE nor UIDPLUS")
                        : "the server offers " + Join(offered, " "));
    std::vector<ImapFolderInfo> folders;
    std::string error;
    c.Check(c.api().list(c.session(), &folders, &error), "", error);
    for (const auto& f : folders) {
      std::string line = "folder " + Join(RemoteFolderPath(f.name, f.delimiter), " > ");
      if (!f.flags.empty()) line += " (" + Join(f.flags, " ") + ")";
      lines.push_back(line);
    }
  }

  SyncReport Sync(const std::string& profile, const Account& account) override {
    Syncer syncer(profile, account);
    Connection c(account);
    syncer.Pass(c);
    return syncer.report();
  }

  void Follow(const std::string& profile, const Account& account, FollowStop& stop,
              const std::function<void(const std::string&)>& report) override {
    double pause = 1;
    while (!stop.Stopped()) {
      try {
        FollowOnce(profile, account, stop, report);
        pause = 1;
      } catch (const std::exception& e) {
        report(std::string(e.what()) + "; trying again in " +
               std::to_string(static_cast<int>(pause)) + " s");
        if (stop.Wait(pause)) return;
        pause = std::min(pause * 2, 60.0);
      }
    }
  }

 private:
  // One connection's life: a full pass, then IDLE on the Inbox, waking for the server's news, the
  // client's changes and the other folders' turn; returns when the follower ends, throws when the
  // connection fails.
  static void FollowOnce(const std::string& profile, const Account& account, FollowStop& stop,
                         const std::function<void(const std::string&)>& report) {
    Syncer syncer(profile, account);
    Connection c(account);
    auto tell = [&](SyncReport& r) {
      for (const auto& line : r.problems) report(line);
      r = SyncReport{};
    };
    syncer.Pass(c);
    tell(syncer.report());
    // The client's commits are seen through the database's data version, read on a connection of
    // its own by a thread of its own. The follower's own commits are seen too: they cost one more
    // pass, which finds nothing and writes nothing.
    std::atomic<bool> wake{false};
    std::atomic<bool> done{false};
    std::thread look([&] {
      try {
        sql::Db watcher(syncer.store().path(), "the store " + syncer.store().path());
        std::int64_t seen = watcher.QueryInt("PRAGMA data_version").value_or(0);
        while (!done.load()) {
          if (stop.Wait(0.2)) {
            wake = true;
            return;
          }
          try {
            std::int64_t now = watcher.QueryInt("PRAGMA data_version").value_or(0);
            if (now != seen) {
              seen = now;
              wake = true;
            }
          } catch (const Error&) {
            // A busy database is looked at again in a moment.
          }
        }
      } catch (const Error&) {
        // Without a second connection the client's changes wait for the other folders' turn.
      }
    });
    struct JoinOnExit {
      std::atomic<bool>& done;
      std::thread& thread;
      ~JoinOnExit() {
        done = true;
        thread.join();
      }
    } joined{done, look};

    auto last_full = std::chrono::steady_clock::now();
    const double interval = SyncInterval();
    std::string error;
    while (!stop.Stopped()) {
      auto inbox = syncer.Inbox();
      if (!inbox) throw Error("the server has no INBOX");
      ImapSelected selected;
      c.Check(c.api().select(c.session(), inbox->remote, &selected, &error), "", error);
      double left =
          interval -
          std::chrono::duration<double>(std::chrono::steady_clock::now() - last_full).count();
      int seconds = static_cast<int>(std::clamp(left, 1.0, 240.0));
      wake = false;
      int heard = c.api().idle(c.session(), seconds, &wake, &error);
      if (heard < 0) throw Error(error);
      if (stop.Stopped()) return;
      bool full_due =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - last_full).count() >=
          interval;
      if (full_due || wake.load()) {
        // The other folders' turn, or the client changed something: a whole pass.
        syncer.Pass(c);
        last_full = std::chrono::steady_clock::now();
      } else {
        syncer.PullOne(c, *syncer.Inbox());
      }
      tell(syncer.report());
    }
  }
};

}  // namespace

AccountKind& ImapAccountKind() {
  static ImapKind kind;
  return kind;
}

}  // namespace quillora::pim
