// An IMAP account kept in step with its store: one pass both ways, and the follower that keeps
// an IDLE connection on the Inbox.
//
// A pass lists the server's folders and mirrors them (see sync_state.h), carries the client's
// changes since the last pass to the server (flags, moves, removals, new items, folders made,
// renamed or removed), then takes the server's: new messages (fetched whole, in batches that each
// commit with their keys, so a pass cut short stores only what is new when run again), changed
// flags (by CONDSTORE's mod-sequences where the server keeps them, else every flag of the folder)
// and messages gone. When both sides changed the same flag of an item since the last pass, the
// server's value wins. A folder whose UIDVALIDITY changed is taken again: its items are matched to
// the server's messages by Message-ID and kept, what the server no longer has is added to it
// again, and nothing is stored twice.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "pim/account_kind.h"

namespace quillora::pim {

/// The IMAP kind of account.
AccountKind& ImapAccountKind();

}  // namespace quillora::pim
