// A folder's item list read a page at a time, straight from the store's rows.
#include "pim/item_list.h"

#include <map>

#include "common/text.h"
#include "pim/client.h"
#include "pim/filter.h"
#include "pim/objects.h"
#include "pim/store.h"

namespace quillora::pim {
namespace {

// Rows read at once, and pages kept: a screen or two of rows each, and enough kept that
// scrolling back and forth over a few screens reads nothing again.
constexpr long kPageRows = 128;
// With 128 rows a page, a list holds at most 16 * 128 = 2048 rows between calls.
constexpr size_t kKeptPages = 16;

// The constructor builds one SELECT with its parameters and counts the matches; Row then runs that
// SELECT for the page holding the position asked for and keeps the result. The count is taken
// once: Forget drops the rows read, not count_.
class StoreItemList : public ItemList {
 public:
  // Parameters are bound by position, so params_ must grow in the order the question marks enter
  // query_: cells, folder, condition, sort. The limit and offset come last and are bound by
  // ReadPage.
  StoreItemList(std::shared_ptr<Store> store, std::int64_t folder_id, int item_type,
                const ItemListOptions& options)
      : store_(std::move(store)), folder_id_(folder_id), columns_(ItemListColumns(item_type)) {
    Store& s = *store_;
    // What each row shows: its marks, then one expression per column.
    query_ =
        "SELECT entry_id, item_type, COALESCE(unread, 0), COALESCE(flag_status, 0), "
        "COALESCE(importance, 1), EXISTS(SELECT 1 FROM attachments a WHERE a.item_id = items.id)";
    for (const auto& column : columns_) {
      SqlFragment cell = SortExpression(column.property, s, folder_id_);
      query_ += ", " + cell.sql;
      params_.insert(params_.end(), cell.params.begin(), cell.params.end());
      // kinds_ runs parallel to columns_ and tells ReadPage how to read each cell; a property
      // without a definition is read as text.
      const PropDef* def = FindPropDef(column.property);
      kinds_.push_back(def ? def->kind : PropKind::kText);
    }
    query_ += " FROM items WHERE folder_id = ?";
    // The folder id joins params_ as a number, so that one BindParams call covers it in its place
    // between the cells and the condition.
    SqlParam folder;
    folder.number = static_cast<double>(folder_id_);
    params_.push_back(folder);
    std::string condition;
    std::vector<SqlParam> condition_params;
    std::string search = Trim(options.search);
    if (!search.empty() && search.front() == '[') {
      SqlFragment filter = CompileFilter(search, s, folder_id_);
      // AND binds tighter than OR, so a bare OR in the fragment would bring in rows of other
      // folders without these parentheses.
      condition = " AND (" + filter.sql + ")";
      condition_params = filter.params;
    } else {
      for (const auto& word : Split(search, " ")) {
        if (Trim(word).empty()) continue;
        // Each word must occur in at least one of the three columns, and the words are joined by
        // AND: "anna report" finds a row with anna in the sender and report in the subject. instr
        // matches literally, so % and _ are not wildcards.
        condition +=
            " AND (instr(lower(COALESCE(subject, '')), ?) > 0 OR "
            "instr(lower(COALESCE(sender_name, '')), ?) > 0 OR "
            "instr(lower(COALESCE(email1, '')), ?) > 0)";
        SqlParam p;
        p.is_text = true;
        p.text = LCase(Trim(word));
        // One copy for each of the three question marks above.
        condition_params.insert(condition_params.end(), 3, p);
      }
    }
    query_ += condition;
    params_.insert(params_.end(), condition_params.begin(), condition_params.end());
    std::string direction = options.descending ? " DESC" : "";
    if (Trim(options.sort).empty()) {
      query_ += " ORDER BY seq" + direction;
    } else {
      SqlFragment order = SortExpression(options.sort, s, folder_id_);
      // The row id breaks ties: it is the last column of every index of the table, so an
      // order an index gives needs no sorting.
      query_ += " ORDER BY " + order.sql + direction + ", items.id" + direction;
      params_.insert(params_.end(), order.params.begin(), order.params.end());
    }
    query_ += " LIMIT ? OFFSET ?";

    if (condition.empty()) {
      // The folder's row keeps its count: no item is read.
      auto row = s.FolderById(folder_id_);
      count_ = row ? row->count : 0;
    } else {
      sql::Stmt stmt(s.db(), "SELECT COUNT(*) FROM items WHERE folder_id = ?" + condition);
      stmt.Bind(1, folder_id_);
      // This query has no cell parameters, so the condition's start at 2, right after the folder.
      BindParams(stmt, condition_params, 2);
      count_ = stmt.Step() ? static_cast<long>(stmt.Int(0)) : 0;
    }
  }

  long Count() override { return count_; }
  const std::vector<ItemListColumn>& Columns() override { return columns_; }
  void Forget() override { pages_.clear(); }

  // Positions count from 0, and one out of range gives a blank row. The reference points into
  // pages_, so it holds only until Forget or a later call that drops its page.
  const ItemListRow& Row(long position) override {
    static const ItemListRow kNone;
    if (position < 0 || position >= count_) return kNone;
    long page = position / kPageRows;
    auto found = pages_.find(page);
    if (found == pages_.end()) found = pages_.emplace(page, ReadPage(page)).first;
    // The page just found is at distance 0 and is never the one dropped, and erasing other map
    // entries leaves found valid.
    DropFarPages(page);
    const auto& rows = found->second;
    size_t at = static_cast<size_t>(position % kPageRows);
    // Rows may have gone from the store since count_ was taken, so a page can be shorter than the
    // count implies.
    return at < rows.size() ? rows[at] : kNone;
  }

 private:
  std::vector<ItemListRow> ReadPage(long page) {
    std::vector<ItemListRow> rows;
    Store& s = *store_;
    s.CheckOpen();
    sql::Stmt stmt(s.db(), query_);
    BindParams(stmt, params_);
    int next = static_cast<int>(params_.size()) + 1;
    stmt.Bind(next, static_cast<std::int64_t>(kPageRows));
    // For position 300, Row asks for page 300 / 128 = 2, the offset here is 256, and the row is
    // number 300 % 128 = 44 of the page.
    stmt.Bind(next + 1, static_cast<std::int64_t>(page * kPageRows));
    while (stmt.Step()) {
      ItemListRow row;
      row.entry_id = stmt.Text(0);
      row.item_type = static_cast<int>(stmt.Int(1));
      row.unread = stmt.Int(2) != 0;
      row.flag_status = static_cast<int>(stmt.Real(3));
      row.importance = static_cast<int>(stmt.Real(4));
      row.attachments = stmt.Int(5) != 0;
      for (size_t i = 0; i < columns_.size(); ++i) {
        // Columns 0 to 5 are the row's marks, so the first cell is column 6.
        int col = static_cast<int>(i) + 6;
        if (stmt.IsNull(col)) {
          // A default cell keeps a missing value apart from zero, false or empty text, and keeps
          // later cells in line with columns_.
          row.cells.emplace_back();
          continue;
        }
        switch (kinds_[i]) {
          case PropKind::kDate:
            row.cells.emplace_back(Date{stmt.Real(col)});
            break;
          case PropKind::kNumber:
            row.cells.emplace_back(stmt.Real(col));
            break;
          case PropKind::kBool:
            row.cells.emplace_back(stmt.Int(col) != 0);
            break;
          case PropKind::kText:
            row.cells.emplace_back(stmt.Text(col));
            break;
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void DropFarPages(long near) {
    while (pages_.size() > kKeptPages) {
      auto first = pages_.begin();
      auto last = std::prev(pages_.end());
      // Drops whichever end of the kept range lies further from near, the last on a tie. With
      // pages 0 to 15 kept and page 40 just read, 40 - 0 > 40 - 40, so page 0 goes.
      pages_.erase(near - first->first > last->first - near ? first : last);
    }
  }

  std::shared_ptr<Store> store_;
  std::int64_t folder_id_;
  std::vector<ItemListColumn> columns_;
  std::vector<PropKind> kinds_;
  std::string query_;
  std::vector<SqlParam> params_;
  long count_ = 0;
  std::map<long, std::vector<ItemListRow>> pages_;
};

}  // namespace

// Each pair is a heading and the property name given to SortExpression and FindPropDef; their
// order is the order of the cells in a row. Types without a case get the mail columns.
std::vector<ItemListColumn> ItemListColumns(int item_type) {
  switch (item_type) {
    case olAppointmentItem:
      return {{"Subject", "Subject"}, {"Location", "Location"}, {"Start", "Start"}, {"End", "End"}};
    case olContactItem:
      return {{"Full Name", "FullName"},
              {"Company", "CompanyName"},
              {"E-mail", "Email1Address"},
              {"Business Phone", "BusinessTelephoneNumber"}};
    case olTaskItem:
      return {{"Subject", "Subject"},
              {"Due Date", "DueDate"},
              {"Status", "Status"},
              {"% Complete", "PercentComplete"}};
    case olJournalItem:
      return {{"Entry Type", "Type"},
              {"Subject", "Subject"},
              {"Start", "Start"},
              {"Duration", "Duration"}};
    case olNoteItem:
      return {{"Subject", "Subject"},
              {"Created", "CreationTime"},
              {"Modified", "LastModificationTime"}};
    default:
      return {{"From", "SenderName"}, {"Subject", "Subject"}, {"Received", "ReceivedTime"}};
  }
}

std::unique_ptr<ItemList> OpenItemList(Application& app, const FolderPtr& folder,
                                       const ItemListOptions& options) {
  auto store = StoreOf(app);
  store->CheckOpen();
  std::int64_t folder_id = DeliveryFolderId(*store, folder);
  auto row = store->FolderById(folder_id);
  return std::make_unique<StoreItemList>(store, folder_id, row ? row->item_type : olMailItem,
                                         options);
}

long UnreadCount(Application& app, const FolderPtr& folder) {
  if (!folder) return 0;
  auto store = StoreOf(app);
  auto row = store->FolderByEntryId(folder->EntryID());
  if (!row) return 0;
  // A null unread does not equal 1, so such items count as read, in line with COALESCE(unread, 0)
  // in the list.
  sql::Stmt stmt(store->db(), "SELECT COUNT(*) FROM items WHERE folder_id = ? AND unread = 1");
  stmt.Bind(1, row->id);
  return stmt.Step() ? static_cast<long>(stmt.Int(0)) : 0;
}

}  // namespace quillora::pim
