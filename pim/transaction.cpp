// Changes made as one: a write transaction of the store around a caller's steps.
#include "pim/transaction.h"

#include "pim/objects.h"
#include "pim/store.h"

namespace quillora::pim {

void InStoreTransaction(Application& app, const std::function<void()>& steps) {
  std::shared_ptr<Store> store = StoreOf(app);
  store->CheckOpen();
  // Saves inside join this transaction (one connection), so they commit together; a throw
  // leaves it to the destructor, which rolls it back.
  sql::WriteTx tx(store->db());
  steps();
  tx.Commit();
  // Removals inside left the files of their large attachments for after the commit.
  store->RemoveFreedAttachmentFiles();
}

}  // namespace quillora::pim
