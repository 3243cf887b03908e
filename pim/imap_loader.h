// The IMAP module found (in the module loader's folders) and loaded on first use.
#pragma once

#include "pim/imap_client.h"

namespace quillora::pim {

/// The module's file name in each folder searched.
constexpr const char* kImapModuleFile = "libquillora_imap.so";

/// The module's functions, loaded from ModuleFolders() on the first call (once per process, safe
/// from any thread). Error with "cannot load the IMAP module <path>: <why>" when it did not load.
const ImapApi& Imap();

}  // namespace quillora::pim
