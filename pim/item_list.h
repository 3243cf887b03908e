// The rows of a folder's item list as a window shows them: counted at once, read a page at a
// time in the order and under the search the person chose, so that a folder of any size opens
// without its items being read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "pim/outlook_model.h"

namespace quillora::pim {

/// One column of a folder's list: its heading, the property it shows and sorts by.
struct ItemListColumn {
  std::string heading;
  std::string property;
};

/// The columns a list of a folder holding items of that type shows (OlItemType), in order.
std::vector<ItemListColumn> ItemListColumns(int item_type);

/// One item as its list shows it.
struct ItemListRow {
  std::string entry_id;
  int item_type = olMailItem;
  bool unread = false;
  int flag_status = olNoFlag;
  int importance = olImportanceNormal;
  bool attachments = false;
  std::vector<Value> cells;  // one per column of ItemListColumns
};

class ItemList {
 public:
  virtual ~ItemList() = default;
  /// The number of items the list holds (as they were when it was made).
  virtual long Count() = 0;
  /// The row at position (0 up to Count); a row the store no longer holds comes back empty,
  /// with no entry ID.
  virtual const ItemListRow& Row(long position) = 0;
  /// Reads its rows again from the store when they are next asked for (their number stays):
  /// for a list on screen whose items may have changed.
  virtual void Forget() = 0;
  /// The columns of its rows.
  virtual const std::vector<ItemListColumn>& Columns() = 0;
};

/// How a list is ordered and what it holds.
struct ItemListOptions {
  /// The property to sort by ("" for the folder's own order, newest last); ties keep that order.
  std::string sort;
  bool descending = false;
  /// "" for every item; a filter of the client's filter language ("[UnRead] = True") when it
  /// begins with "["; else words that each must appear in the subject, the sender or the
  /// first address of the item, without regard to case.
  std::string search;
};

/// The list of a folder of this client. Error when the folder is not one of its own, or the
/// sort property or the search filter cannot be read (the message says why).
std::unique_ptr<ItemList> OpenItemList(Application& app, const FolderPtr& folder,
                                       const ItemListOptions& options);

/// The number of unread items of a folder of this client (0 for a folder of others).
long UnreadCount(Application& app, const FolderPtr& folder);

}  // namespace quillora::pim
