// Calendar and address book discovery over WebDAV.
#include "pim/dav_discovery.h"

#include "common/text.h"
#include "pim/dav_answer.h"
#include "pim/outlook_model.h"

namespace quillora::pim {
namespace {

const char* kNamespaces =
    "xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\" "
    "xmlns:a=\"urn:ietf:params:xml:ns:carddav\" xmlns:cs=\"http://calendarserver.org/ns/\"";

std::string Propfind(const std::string& props) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind ") + kNamespaces +
         "><d:prop>" + props + "</d:prop></d:propfind>";
}

std::string WithSlash(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

// The href found in a property of the first response of a PROPFIND Depth 0 at url; "" when the
// server gives none (or the request fails).
std::string HrefProperty(DavHttp& http, const std::string& url, const std::string& prop_xml,
                         const std::string& property, long* status = nullptr) {
  HttpAnswer answer = http.Send("PROPFIND", url, Propfind(prop_xml), {"Depth: 0"});
  if (status) *status = answer.status;
  if (answer.status != 207) return "";
  DavAnswer read = ReadDavAnswer(answer.body);
  for (const auto& response : read.responses) {
    auto [from, to] = response.children.equal_range(property);
    for (auto it = from; it != to; ++it) {
      if (it->second.first == "href" && !it->second.second.empty())
        return ResolveUrl(answer.url, it->second.second);
    }
  }
  return "";
}

std::string Origin(const std::string& url) {
  size_t scheme = url.find("://");
  size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

}  // namespace

std::string DiscoverHome(DavHttp& http, const std::string& address, const std::string& kind) {
  const bool cal = kind == "caldav";
  const std::string home_prop = cal ? "<c:calendar-home-set/>" : "<a:addressbook-home-set/>";
  const std::string home_name = cal ? "calendar-home-set" : "addressbook-home-set";
  // The address may name the home set's owner (a principal) or the server: ask it for the home,
  // then for the principal, then the server's well-known address.
  std::vector<std::string> tries = {address, Origin(address) + "/.well-known/" + kind};
  long status = 0;
  for (const auto& url : tries) {
    std::string home = HrefProperty(http, url, home_prop, home_name, &status);
    if (!home.empty()) return WithSlash(home);
    std::string principal =
        HrefProperty(http, url, "<d:current-user-principal/>", "current-user-principal", &status);
    if (!principal.empty()) {
      home = HrefProperty(http, principal, home_prop, home_name, &status);
      if (!home.empty()) return WithSlash(home);
    }
  }
  throw Error(address + ": no " + (cal ? "calendar" : "address book") +
              " home found (the server answered " + std::to_string(status) + ")");
}

std::vector<DavListing> ListCollections(DavHttp& http, const std::string& home, long* status) {
  HttpAnswer answer =
      http.Send("PROPFIND", home,
                Propfind("<d:resourcetype/><d:displayname/><d:sync-token/><cs:getctag/>"
                         "<c:supported-calendar-component-set/>"),
                {"Depth: 1"});
  *status = answer.status;
  if (answer.status != 207)
    throw Error(home + ": the home cannot be listed (the server answered " +
                std::to_string(answer.status) + ")");
  std::vector<DavListing> out;
  for (const auto& r : ReadDavAnswer(answer.body).responses) {
    bool calendar = r.Has("resourcetype", "calendar");
    if (!calendar && !r.Has("resourcetype", "addressbook")) continue;
    DavListing listing;
    listing.url = WithSlash(ResolveUrl(answer.url, r.href));
    listing.kind = calendar ? "calendar" : "addressbook";
    auto name = r.properties.find("displayname");
    listing.name = name != r.properties.end() ? Trim(name->second) : "";
    if (listing.name.empty()) {
      std::string path = listing.url.substr(0, listing.url.size() - 1);
      listing.name = path.substr(path.rfind('/') + 1);
    }
    auto token = r.properties.find("sync-token");
    if (token != r.properties.end()) listing.sync_token = Trim(token->second);
    if (listing.sync_token.empty()) {
      auto ctag = r.properties.find("getctag");
      if (ctag != r.properties.end()) listing.sync_token = "ctag:" + Trim(ctag->second);
    }
    bool events = r.Has("supported-calendar-component-set", "VEVENT");
    bool todos = r.Has("supported-calendar-component-set", "VTODO");
    listing.tasks_only = todos && !events;
    out.push_back(listing);
  }
  return out;
}

}  // namespace quillora::pim
