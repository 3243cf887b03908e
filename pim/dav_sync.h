// Calendars and address books kept in step with a CalDAV and CardDAV server, both ways.
//
// Each calendar and address book of the account is a folder: the first calendar the default
// Calendar (one holding only tasks: Tasks), the first address book Contacts, further ones
// folders of their own below them, named after the collection. A pass first carries the
// client's changes to the server (PUT with If-Match for a changed item, If-None-Match for a new
// one, DELETE for one deleted), then takes the server's: sync-collection (RFC 6578) from the last
// token, or, where the server has none, a PROPFIND of the ETags. A collection whose token has
// not moved since the last pass costs nothing beyond the one listing of its home. When the
// server has changed an item the client changed too (412 Precondition Failed), the version
// changed later is kept on both sides, and the pass says which. An item the server's answer
// cannot give whole is named, and the collection's token is kept so that the next pass tries
// again.
#pragma once

#include <string>

#include "pim/account_kind.h"

namespace quillora::pim {

/// The CalDAV/CardDAV kind of account, for AccountKinds().
AccountKind& DavAccountKind();

/// One pass for an account's calendar and address book servers into the store of profile.
SyncReport SyncDavAccount(const std::string& profile, const Account& account);

}  // namespace quillora::pim
