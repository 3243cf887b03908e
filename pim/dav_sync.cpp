// The CalDAV/CardDAV pass: the client's changes out, the server's in.
#include "pim/dav_sync.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/text.h"
#include "pim/dav_answer.h"
#include "pim/dav_discovery.h"
#include "pim/dav_http.h"
#include "pim/dav_state.h"
#include "pim/item_keys.h"
#include "pim/objects.h"
#include "pim/pim_export.h"
#include "pim/pim_import.h"
#include "pim/reminder_entries.h"
#include "pim/transaction.h"
#include "platform/settings.h"

namespace quillora::pim {
namespace {

// Brings an account's calendars and address books in line with its server. SyncDavAccount opens
// the store and runs SyncKind for each address the account has; that finds the home, lists its
// collections, pairs each with a local folder and calls Push, then Pull. Push sends local changes
// under ETag conditions; Pull fetches what changed on the server, and TakeMember writes a member's
// items and their dav_items rows. One Pass carries the store, the report and the listings through
// both kinds. DavKind offers the sync once, in a loop, or as a test of the addresses.
constexpr size_t kMultigetBatch = 200;

// The request bodies below use the prefixes d, c and a, so each puts this text into its root
// element.
const char* kNamespaces =
    "xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\" "
    "xmlns:a=\"urn:ietf:params:xml:ns:carddav\"";

bool IsCalendar(const DavCollection& c) { return c.kind == "calendar"; }

std::string DataProperty(const DavCollection& c) {
  return IsCalendar(c) ? "<c:calendar-data/>" : "<a:address-data/>";
}

// An empty result tells Pull that the answer carried no data for this member and that it has to be
// fetched by multiget.
std::string DataOf(const DavCollection& c, const DavResponse& r) {
  auto it = r.properties.find(IsCalendar(c) ? "calendar-data" : "address-data");
  return it == r.properties.end() ? "" : it->second;
}

// Surrounding white space is dropped, as Header does for the ETag header, so that an ETag saved
// after a PUT compares equal to the same one in a listing.
std::string EtagOf(const DavResponse& r) {
  auto it = r.properties.find("getetag");
  return it == r.properties.end() ? "" : Trim(it->second);
}

// The path of an address ("/ann/cal/a.ics"), as hrefs name members, with its percent escapes
// decoded: servers write a member's href escaped or not, and it is the same member.
std::string PathOf(const std::string& url) {
  size_t scheme = url.find("://");
  // The search starts behind "://", so the slashes of the scheme are not taken for the path. An
  // address without a path gives "/", and a bare path is taken from its first slash.
  size_t at = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  std::string path = at == std::string::npos ? "/" : url.substr(at);
  std::string out;
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  for (size_t i = 0; i < path.size(); ++i) {
    // Only a "%" with two hex digits behind it is decoded: "%41" gives 4 * 16 + 1 = 65, an "A". A
    // malformed escape stays as it is.
    if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
      out += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

// A decoded path as an address again: what is not unreserved is percent-escaped.
std::string Escaped(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned: a negative char would index before the table and is not
  // allowed in isalnum. A space, 32, gives the digits 2 and 0, so "%20".
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A member's name made of a UID: the characters every server takes, others as "_".
std::string MemberName(const std::string& uid, bool calendar) {
  std::string name;
  for (unsigned char c : uid) {
    // A slash in a UID becomes "_" too, so the name cannot add a level to the path: "a/b@c" gives
    // "a_b_c". The cut to 200 comes before the ending is added, which therefore always stays.
    name += std::isalnum(c) || c == '-' || c == '_' || c == '.' ? static_cast<char>(c) : '_';
  }
  if (name.size() > 200) name.resize(200);
  return name + (calendar ? ".ics" : ".vcf");
}

// What both kinds of one SyncDavAccount call share. Counts, problems and notes add up here over
// all collections.
struct Pass {
  ApplicationPtr app;
  std::shared_ptr<Store> store;
  NameSpacePtr ns;
  SyncReport report;
  std::vector<std::string> moved_or_gone;  // entry IDs whose reminders follow the change
  // Each home's listing, read once a pass: calendars and address books often share a home.
  std::map<std::string, std::vector<DavListing>> listed;
};

// The modification time of each item of a folder, by id.
std::map<std::int64_t, double> FolderItems(Store& store, std::int64_t folder_id, int kind_type) {
  std::map<std::int64_t, double> out;
  // An appointment collection takes in both item types 1 and 3, since a calendar may hold tasks.
  // Push passes olAppointmentItem for a task folder too.
  std::string types = kind_type == olContactItem ? "item_type = 2" : "item_type IN (1, 3)";
  sql::Stmt stmt(store.db(),
                 "SELECT id, COALESCE(last_modification_time, 0) FROM items WHERE "
                 "folder_id = ? AND " +
                     types);
  stmt.Bind(1, folder_id);
  while (stmt.Step()) out[stmt.Int(0)] = stmt.Real(1);
  return out;
}

// TakeMember reads the time back after storing, so the row holds the item's own time and the next
// Push does not take a fetched item for a local change. Gives 0 for an item that is gone.
double ModifiedOf(Store& store, std::int64_t item_id) {
  sql::Stmt stmt(store.db(), "SELECT COALESCE(last_modification_time, 0) FROM items WHERE id = ?");
  stmt.Bind(1, item_id);
  return stmt.Step() ? stmt.Real(0) : 0;
}

// Gives "" when the item no longer exists; the callers use that to tell whether there is still
// something to remove.
std::string EntryIdOf(Store& store, std::int64_t item_id) {
  sql::Stmt stmt(store.db(), "SELECT entry_id FROM items WHERE id = ?");
  stmt.Bind(1, item_id);
  return stmt.Step() ? stmt.Text(0) : "";
}

// The text of a member made of these items (a series with its changed occurrences, or one
// contact).
std::string MemberText(Pass& pass, const DavCollection& c, const std::vector<std::int64_t>& ids) {
  std::vector<ItemPtr> items;
  for (auto id : ids) items.push_back(LoadItemObject(pass.store, id));
  if (IsCalendar(c)) return ICalendarText(items);
  // A contact's member is made of the first item alone, so ids must not be empty.
  return VCardText(*items.front());
}

// Stores a member's text as the server gives it: its items replace those the member had. Gives
// false, with the problem named, when the text cannot be taken whole.
bool TakeMember(Pass& pass, const DavCollection& c, const FolderPtr& folder,
                const std::string& href, const std::string& etag, const std::string& data,
                const std::vector<DavItem>& before) {
  // Everything is read before anything is written: text that cannot be parsed, holds a refused
  // record or holds no record at all returns false with the old items and rows untouched.
  std::optional<FileReading> reading = ReadPimText(data);
  if (!reading) {
    pass.report.problems.push_back(href + ": not " +
                                   (IsCalendar(c) ? "an iCalendar object" : "a vCard") +
                                   ": left for the next pass");
    return false;
  }
  if (!reading->refused.empty() || reading->records.empty()) {
    for (const auto& r : reading->refused) pass.report.problems.push_back(href + ": " + r);
    if (reading->records.empty() && reading->refused.empty())
      pass.report.problems.push_back(href + ": holds no item: left for the next pass");
    return false;
  }
  auto results = StoreRecords(*pass.app, reading->records, folder);
  bool whole = true;
  std::set<std::int64_t> now;
  for (const auto& r : results) {
    if (r.outcome == RecordOutcome::kRefused) {
      pass.report.problems.push_back(href + ": " + r.why);
      whole = false;
      continue;
    }
    if (r.outcome == RecordOutcome::kStored) ++pass.report.fetched;
    if (r.outcome == RecordOutcome::kUpdated) {
      ++pass.report.updated;
      pass.moved_or_gone.push_back(EntryIdOf(*pass.store, r.item_id));
    }
    now.insert(r.item_id);
    // The ETag belongs to the text just stored. The next Push sends it as its If-Match condition,
    // and Pull compares it to skip an unchanged member.
    SaveDavItem(*pass.store, {r.item_id, c.id, href, etag, ModifiedOf(*pass.store, r.item_id)});
  }
  // Items the member no longer holds (a changed occurrence taken back) go.
  for (const auto& old : before) {
    if (now.count(old.item_id)) continue;
    // The entry ID is looked up by item id, so it has to be read before RemoveItem deletes the
    // item; afterwards the reminder could not be named.
    std::string entry = EntryIdOf(*pass.store, old.item_id);
    if (!entry.empty()) {
      pass.moved_or_gone.push_back(entry);
      pass.store->RemoveItem(old.item_id);
      ++pass.report.removed;
    }
    ForgetDavItem(*pass.store, old.item_id);
  }
  return whole;
}

// ---- the client's changes out -------------------------------------------------------------------

void Push(Pass& pass, DavHttp& http, DavCollection& c, const FolderPtr& folder) {
  Store& store = *pass.store;
  int type = IsCalendar(c) ? olAppointmentItem : olContactItem;
  // One snapshot of the folder, from item id to modification time. It decides what changed, and
  // its times are saved after a successful PUT.
  std::map<std::int64_t, double> local = FolderItems(store, c.folder_id, type);
  // Rows are grouped by href because a recurring series and its changed occurrences are one member
  // on the server and can only be sent together.
  std::map<std::string, std::vector<DavItem>> members;
  std::set<std::int64_t> known;
  for (const auto& item : DavItems(store, c.id)) {
    members[item.href].push_back(item);
    known.insert(item.item_id);
  }
  const std::string content_type = IsCalendar(c) ? "Content-Type: text/calendar; charset=utf-8"
                                                 : "Content-Type: text/vcard; charset=utf-8";

  // Called after a 412. For put, the result is the next condition: "new" creates the member again,
  // "*" replaces any version, and anything else is the ETag of the version to replace. An empty
  // string means that there is nothing more to send.
  auto conflict = [&](const std::string& href, const std::vector<std::int64_t>& alive,
                      double local_modified) {
    // The server changed the member since the last pass: the version changed later is kept.
    HttpAnswer server = http.Send("GET", ResolveUrl(c.url, Escaped(href)), "", {});
    if (server.status == 404 || server.status == 410) {
      pass.report.notes.push_back(href +
                                  ": deleted on the server and changed in the client: "
                                  "the client's version was kept");
      return std::string("new");
    }
    if (server.status != 200) {
      pass.report.problems.push_back(href +
                                     ": changed on both sides, and the server's version "
                                     "cannot be read (" +
                                     std::to_string(server.status) + ")");
      return std::string();
    }
    double server_modified = 0;
    // The latest time of all records in the server's text counts. It stays 0 when the text cannot
    // be read or names no time.
    if (auto reading = ReadPimText(server.body)) {
      for (const auto& r : reading->records)
        server_modified = std::max(server_modified, r.modified);
    }
    // The client wins only with a strictly later time. With equal times, an unknown server time or
    // an item deleted in the client, the server's version is taken.
    if (!alive.empty() && server_modified > 0 && local_modified > server_modified) {
      pass.report.notes.push_back(href +
                                  ": changed on both sides: the client's version was kept "
                                  "(changed later)");
      // The ETag just read is used for the retry, so the PUT replaces only the version that was
      // compared here. A further change on the server would give another 412.
      return server.etag.empty() ? std::string("*") : server.etag;
    }
    pass.report.notes.push_back(href + ": changed on both sides: the server's version was kept" +
                                (alive.empty() ? std::string(" (the client had deleted it)")
                                               : std::string(" (changed later)")));
    std::vector<DavItem> before = members[href];
    TakeMember(pass, c, folder, href, server.etag, server.body, before);
    return std::string();
  };

  auto put = [&](const std::string& href, const std::vector<std::int64_t>& ids,
                 std::string condition) {
    // At most two PUTs: the first under the given condition, the second under the one conflict
    // returns. The bound keeps a server that answers 412 each time from holding the pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string text = MemberText(pass, c, ids);
      HttpAnswer answer =
          http.Send("PUT", ResolveUrl(c.url, Escaped(href)), text, {content_type, condition});
      if (answer.status == 412) {
        double local_modified = 0;
        for (auto id : ids) local_modified = std::max(local_modified, local[id]);
        std::string etag = conflict(href, ids, local_modified);
        if (etag.empty()) return;
        condition = etag == "new" ? "If-None-Match: *"
                    : etag == "*" ? "If-Match: *"
                                  : "If-Match: " + etag;
        continue;
      }
      if (answer.status < 200 || answer.status > 299) {
        pass.report.problems.push_back(href + ": the server refused the change (" +
                                       std::to_string(answer.status) + ")");
        return;
      }
      ++pass.report.sent;
      // The ETag may be empty, as a server need not give one for a PUT. Pull then cannot match the
      // member, treats it as changed and stores the ETag it finds there.
      for (auto id : ids) SaveDavItem(store, {id, c.id, href, answer.etag, local[id]});
      return;
    }
  };

  for (auto& [href, rows] : members) {
    std::vector<std::int64_t> alive;
    bool changed = false;
    for (const auto& row : rows) {
      auto it = local.find(row.item_id);
      if (it == local.end()) {
        changed = true;  // deleted in the client, or moved out of the folder
        continue;
      }
      alive.push_back(row.item_id);
      // Equal times mean unchanged, as both sides come from the same column. One later item is
      // enough to send the whole member.
      if (it->second > row.modified) changed = true;
    }
    if (!changed) continue;
    // The condition lets the server refuse the request when the member has changed since the last
    // pass. Without it, a newer version there would be overwritten or deleted unseen.
    std::string condition =
        rows.front().etag.empty() ? "If-Match: *" : "If-Match: " + rows.front().etag;
    // If any item is left, the member is written again without the deleted ones; it is deleted on
    // the server only when none remain.
    if (!alive.empty()) {
      put(href, alive, condition);
      for (const auto& row : rows) {
        if (!local.count(row.item_id)) ForgetDavItem(store, row.item_id);
      }
      continue;
    }
    HttpAnswer answer = http.Send("DELETE", ResolveUrl(c.url, Escaped(href)), "", {condition});
    if (answer.status == 412) {
      conflict(href, {}, 0);
      continue;
    }
    // A member already missing has reached the wanted state, so its rows go as well, but it is not
    // counted as sent. After any other refusal the rows stay, and the next pass tries the deletion
    // again.
    if ((answer.status >= 200 && answer.status <= 299) || answer.status == 404 ||
        answer.status == 410) {
      if (answer.status != 404 && answer.status != 410) ++pass.report.sent;
      for (const auto& row : rows) ForgetDavItem(store, row.item_id);
    } else {
      pass.report.problems.push_back(href + ": the server refused the deletion (" +
                                     std::to_string(answer.status) + ")");
    }
  }
  // Items made in the client (or moved into the folder) go to the server under their UID.
  for (const auto& [id, modified] : local) {
    // Items with a row in this collection were handled above. Every other item in the folder
    // counts as new here, which is why two collections must not share a folder.
    if (known.count(id)) continue;
    ItemPtr item = LoadItemObject(pass.store, id);
    std::string uid = ExportUid(*item);
    auto key = KeyOfItem(store, id);
    if (key && !key->recurrence_id.empty()) continue;  // written with its series
    if (!key) PutItemKey(store, {id, uid, "", 0, 0, ""});
    std::vector<std::int64_t> ids = {id};
    if (IsCalendar(c)) {
      // The series comes first and its changed occurrences follow, so that all go out as one
      // member and each gets a row with the same href.
      for (const auto& k : ChangedOccurrences(store, c.folder_id, uid)) ids.push_back(k.item_id);
    }
    // "If-None-Match: *" allows only creation. If the server already has a member of this name, it
    // answers 412 and conflict decides between the two.
    put(PathOf(c.url) + MemberName(uid, IsCalendar(c)), ids, "If-None-Match: *");
  }
}

// ---- the server's changes in --------------------------------------------------------------------

std::string SyncCollectionBody(const DavCollection& c, const std::string& token) {
  // An empty token asks for the whole collection, as a first sync does. The data is requested
  // along with the ETags, which saves the multiget when the server sends it here.
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:sync-collection ") +
         kNamespaces + "><d:sync-token>" + XmlEscape(token) +
         "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/>" + DataProperty(c) +
         "</d:prop></d:sync-collection>";
}

std::string MultigetBody(const DavCollection& c, const std::vector<std::string>& hrefs) {
  std::string body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") +
                     (IsCalendar(c) ? "<c:calendar-multiget " : "<a:addressbook-multiget ") +
                     kNamespaces + "><d:prop><d:getetag/>" + DataProperty(c) + "</d:prop>";
  // The hrefs are decoded paths, as the rows keep them, so they are percent-escaped again before
  // they go into the XML.
  for (const auto& h : hrefs) body += "<d:href>" + XmlEscape(Escaped(h)) + "</d:href>";
  return body + (IsCalendar(c) ? "</c:calendar-multiget>" : "</a:addressbook-multiget>");
}

// All requests come first and the store is changed afterwards in one transaction, so a failed
// request leaves items and tokens as they were. An empty listed keeps SyncKind from skipping this
// collection in the next pass.
void Pull(Pass& pass, DavHttp& http, DavCollection& c, const FolderPtr& folder,
          const std::string& listed) {
  Store& store = *pass.store;
  std::map<std::string, std::vector<DavItem>> members;
  for (const auto& item : DavItems(store, c.id)) members[item.href].push_back(item);
  const std::string self = PathOf(c.url);

  // What changed: by the sync token, or (a server without one, or a token it no longer knows)
  // the whole collection's ETags.
  bool whole = c.sync_token.empty();
  std::string token;
  std::vector<DavResponse> responses;
  HttpAnswer answer = http.Send("REPORT", c.url, SyncCollectionBody(c, c.sync_token), {"Depth: 1"});
  // These answers are taken as a refusal of the saved token, so the same report is asked for once
  // more with an empty one.
  if (!c.sync_token.empty() &&
      (answer.status == 403 || answer.status == 409 || answer.status == 400)) {
    whole = true;
    answer = http.Send("REPORT", c.url, SyncCollectionBody(c, ""), {"Depth: 1"});
  }
  if (answer.status == 207) {
    DavAnswer read = ReadDavAnswer(answer.body);
    token = read.sync_token;
    responses = std::move(read.responses);
  } else {
    // The PROPFIND brings ETags but no token, so token stays empty and the next pass reads the
    // whole collection again. The data of changed members then comes by multiget.
    whole = true;
    answer = http.Send("PROPFIND", c.url,
                       std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind ") +
                           kNamespaces + "><d:prop><d:getetag/></d:prop></d:propfind>",
                       {"Depth: 1"});
    if (answer.status != 207)
      throw Error(c.url + ": the collection cannot be read (the server answered " +
                  std::to_string(answer.status) + ")");
    responses = ReadDavAnswer(answer.body).responses;
  }

  std::set<std::string> listed_hrefs;
  std::vector<std::pair<std::string, std::string>> removed;  // href
  std::vector<const DavResponse*> changed;
  for (const auto& r : responses) {
    // A server may write an href as a full address or as a path. Resolving and decoding bring both
    // to the form that the keys of members have.
    std::string href = PathOf(ResolveUrl(c.url, r.href));
    // The collection lists itself too, with or without the final slash: both "/cal/" and "/cal"
    // are skipped when self is "/cal/".
    if (href == self || href + "/" == self) continue;
    if (r.status == 404 || r.status == 410) {
      removed.push_back({href, ""});
      continue;
    }
    listed_hrefs.insert(href);
    std::string etag = EtagOf(r);
    auto known = members.find(href);
    // This also skips a member Push has just sent, if the PUT returned its ETag. An empty ETag
    // proves nothing, so such a member is taken as changed.
    if (known != members.end() && !etag.empty() && known->second.front().etag == etag) continue;
    changed.push_back(&r);
  }
  // With rows for a and b and an answer naming a and c, b is treated as deleted on the server. In
  // an answer listing only changes, b would merely be unchanged.
  if (whole) {
    for (const auto& [href, rows] : members) {
      if (!listed_hrefs.count(href)) removed.push_back({href, ""});
    }
  }
  // Members whose data the answer did not carry are fetched in batches.
  std::map<std::string, std::pair<std::string, std::string>> data;  // href → (etag, text)
  std::vector<std::string> missing;
  for (const DavResponse* r : changed) {
    std::string href = PathOf(ResolveUrl(c.url, r->href));
    std::string text = DataOf(c, *r);
    if (text.empty()) {
      missing.push_back(href);
    } else {
      data[href] = {EtagOf(*r), text};
    }
  }
  // Fetched in batches to bound the size of a request and of its answer: 450 missing members make
  // requests of 200, 200 and 50.
  for (size_t at = 0; at < missing.size(); at += kMultigetBatch) {
    std::vector<std::string> batch(missing.begin() + at,
                                   missing.begin() + std::min(missing.size(), at + kMultigetBatch));
    HttpAnswer got = http.Send("REPORT", c.url, MultigetBody(c, batch), {"Depth: 1"});
    if (got.status != 207)
      throw Error(c.url + ": the changed items cannot be read (the server answered " +
                  std::to_string(got.status) + ")");
    for (const auto& r : ReadDavAnswer(got.body).responses) {
      std::string text = DataOf(c, r);
      if (!text.empty()) data[PathOf(ResolveUrl(c.url, r.href))] = {EtagOf(r), text};
    }
  }

  // False when a changed member came back without data, even after the multiget. With three
  // changed and two in data, the two are still stored, but the token is not moved on.
  bool complete = data.size() == changed.size();
  InStoreTransaction(*pass.app, [&] {
    for (const auto& [href, entry] : data) {
      if (!TakeMember(pass, c, folder, href, entry.first, entry.second, members[href]))
        complete = false;
    }
    for (const auto& [href, unused] : removed) {
      // An href without rows, such as a member deleted before it was ever fetched, finds an empty
      // list here and changes nothing.
      for (const auto& row : members[href]) {
        std::string entry = EntryIdOf(store, row.item_id);
        if (!entry.empty()) {
          pass.moved_or_gone.push_back(entry);
          store.RemoveItem(row.item_id);
          ++pass.report.removed;
        }
        ForgetDavItem(store, row.item_id);
      }
    }
    // The token moves on only when every change was taken: the next pass tries the rest again.
    if (complete) {
      c.sync_token = token;
      c.listed = listed;
      SaveDavCollection(store, c);
    }
  });
}

// ---- the pass -----------------------------------------------------------------------------------

// The folder a newly found collection is mirrored in.
std::int64_t FolderFor(Pass& pass, const DavListing& listing) {
  // The first collection of a role gets the standard folder, later ones a subfolder named after
  // the listing. The count covers all accounts, because a folder mirrored twice would have the
  // items of one collection sent to the other as new.
  Store& store = *pass.store;
  int role = listing.kind == "addressbook" ? olFolderContacts
             : listing.tasks_only          ? olFolderTasks
                                           : olFolderCalendar;
  auto standard = store.DefaultFolder(role);
  if (!standard) throw Error("the default store has no folder for " + listing.name);
  sql::Stmt taken(store.db(), "SELECT count(*) FROM dav_collections WHERE folder_id = ?");
  taken.Bind(1, standard->id);
  taken.Step();
  if (taken.Int(0) == 0) return standard->id;
  FolderPtr parent = MakeFolderObject(pass.store, standard->id);
  std::string name = listing.name;
  for (int n = 2;; ++n) {
    FolderPtr existing;
    // Item reports an unknown name by throwing, so existing stays empty and the name is free.
    try {
      existing = parent->Folders()->Item(name);
    } catch (const Error&) {
    }
    if (!existing) break;
    auto row = store.FolderByEntryId(existing->EntryID());
    sql::Stmt used(store.db(), "SELECT count(*) FROM dav_collections WHERE folder_id = ?");
    used.Bind(1, row ? row->id : 0);
    used.Step();
    // A subfolder of that name that no collection uses is taken over together with its items,
    // which Push then sends to the server.
    if (row && used.Int(0) == 0) return row->id;
    // If "Work" already mirrors a collection, "Work (2)" is tried next, then "Work (3)", until a
    // name is free or its folder is unused.
    name = listing.name + " (" + std::to_string(n) + ")";
  }
  FolderPtr made = parent->Folders()->Add(name, role);
  auto row = store.FolderByEntryId(made->EntryID());
  if (!row) throw Error("the folder " + name + " could not be made");
  return row->id;
}

void SyncKind(Pass& pass, const Account& account, const std::string& kind,
              const std::string& address) {
  Store& store = *pass.store;
  DavHttp http(account.user, AccountPassword(account, address));
  std::optional<std::string> home = DavHome(store, account.name, kind);
  bool found_now = false;
  if (!home) {
    home = DiscoverHome(http, address, kind);
    found_now = true;
  }
  long status = 0;
  std::vector<DavListing> listings;
  auto list = [&] {
    auto kept = pass.listed.find(*home);
    // A copy is returned, because listings is filtered by kind below while the other kind may
    // still need the full list of a shared home.
    if (kept != pass.listed.end()) return kept->second;
    return pass.listed[*home] = ListCollections(http, *home, &status);
  };
  try {
    listings = list();
  } catch (const Error&) {
    // A status of 0 means that the server gave no answer, so a new discovery would not help;
    // neither would it for a home found a moment ago. Any other status suggests that the saved
    // home is out of date.
    if (found_now || status == 0) throw;
    home = DiscoverHome(http, address, kind);  // the home moved: found again
    found_now = true;
    listings = list();
  }
  // The home is saved only after it was listed successfully, so an address that cannot be listed
  // is not kept for later passes.
  if (found_now) {
    sql::WriteTx tx(store.db());
    SaveDavHome(store, account.name, kind, *home);
    tx.Commit();
  }
  const std::string type = kind == "caldav" ? "calendar" : "addressbook";
  listings.erase(std::remove_if(listings.begin(), listings.end(),
                                [&](const DavListing& l) { return l.kind != type; }),
                 listings.end());
  std::vector<DavCollection> known = DavCollections(store, account.name);
  for (const auto& listing : listings) {
    auto it = std::find_if(known.begin(), known.end(),
                           [&](const DavCollection& c) { return c.url == listing.url; });
    DavCollection collection;
    if (it != known.end()) {
      collection = *it;
    } else {
      // The folder choice and the collection row are committed together. FolderFor counts these
      // rows, so the next new listing sees this folder as taken.
      sql::WriteTx tx(store.db());
      collection = {0, account.name, listing.url, type, FolderFor(pass, listing), "", ""};
      SaveDavCollection(store, collection);
      tx.Commit();
      ++pass.report.folders;
    }
    try {
      FolderPtr folder = MakeFolderObject(pass.store, collection.folder_id);
      long sent_before = pass.report.sent;
      {
        sql::WriteTx tx(store.db());
        // Push has to run before Pull: TakeMember replaces items without looking for local
        // changes, so an edit not yet sent would be lost.
        Push(pass, http, collection, folder);
        tx.Commit();
      }
      bool pushed = pass.report.sent != sent_before || !pass.report.notes.empty();
      if (!pushed && !listing.sync_token.empty() && listing.sync_token == collection.listed)
        continue;  // nothing changed on the server since the last pass
      // A token read before the push names the server's state without the client's changes.
      Pull(pass, http, collection, folder, pushed ? std::string() : listing.sync_token);
    } catch (const Error& e) {
      // An error in one collection is reported under its address, and the loop goes on with the
      // next.
      pass.report.problems.push_back(listing.url + ": " + e.what());
    }
  }
  // Collections gone from the server are no longer followed; their folders stay.
  for (const auto& c : known) {
    // known holds the account's collections of both kinds. Without this test, a calendar pass
    // would forget every address book, as none is in the filtered listings.
    if (c.kind != type) continue;
    bool listed = std::any_of(listings.begin(), listings.end(),
                              [&](const DavListing& l) { return l.url == c.url; });
    if (!listed) {
      sql::WriteTx tx(store.db());
      ForgetDavCollection(store, c.id);
      tx.Commit();
    }
  }
}

class DavKind : public AccountKind {
 public:
  const char* Name() const override { return "DAV"; }
  bool Serves(const Account& account) const override {
    return !account.caldav.empty() || !account.carddav.empty();
  }
  void Test(const Account& account, std::vector<std::string>& lines) override {
    for (const auto& [kind, address] :
         {std::pair<std::string, std::string>{"caldav", account.caldav},
          {"carddav", account.carddav}}) {
      if (address.empty()) continue;
      DavHttp http(account.user, AccountPassword(account, address));
      std::string home = DiscoverHome(http, address, kind);
      lines.push_back(kind + " home " + home);
      long status = 0;
      for (const auto& l : ListCollections(http, home, &status)) {
        // A home shared by both kinds lists calendars and address books together; each line is
        // shown only under the kind it belongs to.
        if ((l.kind == "calendar") == (kind == "caldav"))
          lines.push_back(l.kind + " \"" + l.name + "\" " + l.url);
      }
    }
  }
  SyncReport Sync(const std::string& profile, const Account& account) override {
    return SyncDavAccount(profile, account);
  }
  void Follow(const std::string& profile, const Account& account, FollowStop& stop,
              const std::function<void(const std::string&)>& report) override {
    // Calendar servers tell of changes only when asked: the account is asked every
    // "Client"/"SyncInterval" seconds (60 unless set), as the mail folders that are not pushed
    // are, each time at the cost of one listing of each home.
    double every =
        Val(Trim(platform::GetSetting(platform::kApplication, "Client", "SyncInterval", "60")));
    // Values under 1 or over a day (86400 seconds) fall back to 60: 0.5 and 100000 both give 60,
    // while 300 stays. The negated test also catches a value that is not a number.
    if (!(every >= 1) || every > 86400) every = 60;
    // The first pass runs at once, and the wait follows it. A pass that throws is reported, and
    // the loop still goes on until stop ends the wait.
    do {
      try {
        SyncReport r = SyncDavAccount(profile, account);
        for (const auto& line : r.problems) report(line);
        for (const auto& line : r.notes) report(line);
      } catch (const std::exception& e) {
        report(e.what());
      }
    } while (!stop.Wait(every));
  }
};

}  // namespace

SyncReport SyncDavAccount(const std::string& profile, const Account& account) {
  Pass pass;
  pass.app = OpenApplication(profile);
  pass.ns = pass.app->GetNamespace("MAPI");
  pass.ns->Logon();
  pass.store = StoreOf(*pass.app);
  // SyncKind reads the dav tables straight away, so they have to exist before the first kind runs.
  EnsureDavTables(*pass.store);
  {
    sql::WriteTx tx(pass.store->db());
    PrepareItemKeys(*pass.store);
    tx.Commit();
  }
  // Each kind is tried on its own, so a failing calendar server does not keep the address books
  // from being synced.
  std::vector<std::string> failures;
  if (!account.caldav.empty()) {
    try {
      SyncKind(pass, account, "caldav", account.caldav);
    } catch (const Error& e) {
      failures.push_back(std::string("calendars: ") + e.what());
    }
  }
  if (!account.carddav.empty()) {
    try {
      SyncKind(pass, account, "carddav", account.carddav);
    } catch (const Error& e) {
      failures.push_back(std::string("address books: ") + e.what());
    }
  }
  // Runs once for both kinds and before the throw below, so items already changed or removed have
  // their reminders handled even when the pass ends in an error.
  ForgetReminders(pass.moved_or_gone);
  // Throws only when every configured kind failed. With both addresses set and one failure, 1 is
  // not 2 and the failure becomes a problem in the report; with a single address, 1 equals 1 and
  // the call throws.
  if (!failures.empty() && failures.size() == static_cast<size_t>(!account.caldav.empty()) +
                                                  static_cast<size_t>(!account.carddav.empty())) {
    throw Error(Join(failures, "; "));
  }
  for (const auto& f : failures) pass.report.problems.push_back(f);
  return pass.report;
}

AccountKind& DavAccountKind() {
  // Made on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that hold on to it.
  static DavKind kind;
  return kind;
}

}  // namespace quillora::pim
