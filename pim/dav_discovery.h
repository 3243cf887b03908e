// Finding an account's calendars and address books: the server's /.well-known/ address, the
// user's principal and its home sets (RFC 4791, 6352, 6764, 5397), and the collections in a home.
#pragma once

#include <string>
#include <vector>

#include "pim/dav_http.h"

namespace quillora::pim {

/// The home of the user's calendars (kind "caldav") or address books ("carddav"), found from the
/// address the account gives: a home itself, a principal, or any address of the server (its
/// /.well-known/ address is asked then). Error saying what the server answered when none is found.
std::string DiscoverHome(DavHttp& http, const std::string& address, const std::string& kind);

struct DavListing {
  std::string url;          // absolute, ending in "/"
  std::string kind;         // "calendar" or "addressbook"
  std::string name;         // the display name, else the last part of the address
  std::string sync_token;   // the collection's current token, "" when the server gives none
  bool tasks_only = false;  // a calendar that holds only VTODO
};

/// The calendars and address books in a home, in one request (a server may keep both in one
/// home). Error when the home cannot be listed (*status then holds the answer's status, 0 when
/// there was none).
std::vector<DavListing> ListCollections(DavHttp& http, const std::string& home, long* status);

}  // namespace quillora::pim
