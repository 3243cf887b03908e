// A Maildir account: the Maildir a syncer (mbsync, offlineimap) keeps, in step with its store.
//
// New files are taken as they appear (the follower hears of them from the kernel), their flags
// read from their names; the client's flag changes, moves and removals go back as renames and
// removals of the files, and its new items as new files, so the syncer carries them to the
// server. See maildir_sync.cpp for the rules.
#pragma once

#include "pim/account_kind.h"

namespace quillora::pim {

/// The Maildir kind of account.
AccountKind& MaildirAccountKind();

}  // namespace quillora::pim
