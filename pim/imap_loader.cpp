// The IMAP module located and opened on first use.
#include "pim/imap_loader.h"

#include "pim/outlook_model.h"
#include "platform/module_loader.h"

namespace quillora::pim {

const ImapApi& Imap() {
  static const platform::ModuleTable load =
      platform::LoadModuleTable(platform::ModuleFolders(), kImapModuleFile, "QuilloraImap",
                                "IMAP module", kImapModuleVersion);
  if (!load.table) throw Error(load.error);
  return *static_cast<const ImapApi*>(load.table);
}

}  // namespace quillora::pim
