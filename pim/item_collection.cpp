// The items of a folder: counting, walking, restricting, finding and sorting them.
#include "pim/filter.h"
#include "pim/objects_internal.h"
#include "pim/sqlite.h"

namespace quillora::pim::detail {
namespace {

class ItemsImpl : public Items {
 public:
  ItemsImpl(StorePtr store, std::int64_t folder) : store_(std::move(store)), folder_(folder) {}

  long Count() override {
    Store& s = Open(store_);
    if (filters_.empty()) {
      auto row = s.FolderById(folder_);
      if (!row) throw Error("the folder no longer exists");
      return row->count;
    }
    sql::Stmt stmt(s.db(), "SELECT count(*) FROM items WHERE folder_id = ?" + Where());
    stmt.Bind(1, folder_);
    BindParams(stmt, FilterParams(), 2);
    stmt.Step();
    return static_cast<long>(stmt.Int(0));
  }
  ItemPtr Item(long index) override {
    auto id = IdAt(index);
    if (!id) throw Error("no item " + std::to_string(index) + " in the folder");
    position_ = index;
    return LoadItemObject(store_, *id);
  }
  ItemPtr Item(std::string_view subject) override {
    Store& s = Open(store_);
    sql::Stmt stmt(s.db(), "SELECT id FROM items WHERE folder_id = ?" + Where() +
                               " AND COALESCE(subject, '') = ? COLLATE UNOCASE" + Order() +
                               " LIMIT 1");
    int n = Bind(stmt);
    stmt.Bind(n, subject);
    BindParams(stmt, sort_params_, n + 1);
    if (!stmt.Step()) return nullptr;
    return LoadItemObject(store_, stmt.Int(0));
  }
  ItemPtr GetFirst() override { return At(1); }
  ItemPtr GetLast() override {
    Store& s = Open(store_);
    if (filters_.empty() && sort_.empty()) {
      // The newest item by the order of addition: one step down the index.
      sql::Stmt stmt(s.db(),
                     "SELECT id, seq FROM items WHERE folder_id = ? ORDER BY seq DESC LIMIT 1");
      stmt.Bind(1, folder_);
      if (!stmt.Step()) return nullptr;
      position_ = Count();
      return LoadItemObject(store_, Remember(position_, stmt.Int(0), stmt.Int(1)));
    }
    return At(Count());
  }
  ItemPtr GetNext() override { return At(position_ + 1); }
  ItemPtr GetPrevious() override { return position_ > 1 ? At(position_ - 1) : nullptr; }
  ItemsPtr Restrict(std::string_view filter) override {
    auto view = std::make_shared<ItemsImpl>(*this);
    view->filters_.push_back(CompileFilter(filter, Open(store_), folder_));
    view->position_ = 0;
    view->last_index_ = 0;
    return view;
  }
  ItemPtr Find(std::string_view filter) override {
    find_ = std::make_shared<ItemsImpl>(*this);
    find_->filters_.push_back(CompileFilter(filter, Open(store_), folder_));
    find_->position_ = 0;
    find_->last_index_ = 0;
    return find_->GetFirst();
  }
  ItemPtr FindNext() override { return find_ ? find_->GetNext() : nullptr; }
  void Sort(std::string_view property, bool descending) override {
    SqlFragment expr = SortExpression(property, Open(store_), folder_);
    sort_ = expr.sql + (descending ? " DESC" : "");
    sort_params_ = expr.params;
    descending_ = descending;
    last_index_ = 0;
  }
  ItemPtr Add(int item_type) override {
    Store& s = Open(store_);
    auto row = s.FolderById(folder_);
    if (!row) throw Error("the folder no longer exists");
    int type = item_type < 0 ? row->item_type : item_type;
    if (type < olMailItem || type > olPostItem)
      throw Error("not an item type: " + std::to_string(type));
    auto item = ItemObject(store_, NewItemData(type));
    SetTargetFolder(item, folder_);
    return item;
  }
  void Remove(long index) override { Item(index)->Delete(); }

 private:
  std::string Where() const {
    std::string w;
    for (const auto& f : filters_) w += " AND " + f.sql;
    return w;
  }
  std::vector<SqlParam> FilterParams() const {
    std::vector<SqlParam> all;
    for (const auto& f : filters_) all.insert(all.end(), f.params.begin(), f.params.end());
    return all;
  }
  std::string Order() const {
    if (sort_.empty()) return " ORDER BY seq";
    return " ORDER BY " + sort_ + ", seq" + (descending_ ? " DESC" : "");
  }
  int Bind(sql::Stmt& stmt) {
    stmt.Bind(1, folder_);
    auto params = FilterParams();
    BindParams(stmt, params, 2);
    return 2 + static_cast<int>(params.size());
  }
  std::optional<std::int64_t> IdAt(long index) {
    Store& s = Open(store_);
    if (index < 1) return std::nullopt;
    std::optional<std::int64_t> id;
    if (sort_.empty() && last_index_ && (index == last_index_ + 1 || index == last_index_ - 1)) {
      // A walk through the items, one step from the last one given: continue from its place
      // in the order instead of counting from an end, so that a walk costs O(n log n).
      bool forward = index == last_index_ + 1;
      sql::Stmt stmt(
          s.db(), "SELECT id, seq FROM items WHERE folder_id = ?" + Where() +
                      (forward ? " AND seq > ? ORDER BY seq" : " AND seq < ? ORDER BY seq DESC") +
                      " LIMIT 1");
      int n = Bind(stmt);
      stmt.Bind(n, last_seq_);
      if (stmt.Step()) id = Remember(index, stmt.Int(0), stmt.Int(1));
      return id;
    }
    if (filters_.empty() && sort_.empty()) {
      // The plain folder order: count from whichever end is nearer, so that the newest items
      // (the ones asked for most) cost one step down the index whatever the folder's size.
      auto row = s.FolderById(folder_);
      if (!row) throw Error("the folder no longer exists");
      if (index > row->count) return std::nullopt;
      bool from_end = index > row->count / 2;
      sql::Stmt stmt(s.db(),
                     std::string("SELECT id, seq FROM items WHERE folder_id = ? ORDER BY seq") +
                         (from_end ? " DESC" : "") + " LIMIT 1 OFFSET ?");
      stmt.Bind(1, folder_);
      stmt.Bind(2, static_cast<std::int64_t>(from_end ? row->count - index : index - 1));
      if (stmt.Step()) id = Remember(index, stmt.Int(0), stmt.Int(1));
      return id;
    }
    sql::Stmt stmt(s.db(), "SELECT id, seq FROM items WHERE folder_id = ?" + Where() + Order() +
                               " LIMIT 1 OFFSET ?");
    int n = Bind(stmt);
    BindParams(stmt, sort_params_, n);
    stmt.Bind(n + static_cast<int>(sort_params_.size()), static_cast<std::int64_t>(index - 1));
    if (stmt.Step()) id = Remember(index, stmt.Int(0), stmt.Int(1));
    return id;
  }
  std::int64_t Remember(long index, std::int64_t id, std::int64_t seq) {
    last_index_ = index;
    last_seq_ = seq;
    return id;
  }
  ItemPtr At(long index) {
    auto id = IdAt(index);
    if (!id) return nullptr;
    position_ = index;
    return LoadItemObject(store_, *id);
  }

  StorePtr store_;
  std::int64_t folder_;
  std::vector<SqlFragment> filters_;
  std::string sort_;
  std::vector<SqlParam> sort_params_;
  bool descending_ = false;
  long position_ = 0;
  long last_index_ = 0;  // position and order number of the item given last
  std::int64_t last_seq_ = 0;
  std::shared_ptr<ItemsImpl> find_;
};

}  // namespace

ItemsPtr MakeItems(StorePtr store, std::int64_t folder) {
  return std::make_shared<ItemsImpl>(std::move(store), folder);
}

}  // namespace quillora::pim::detail
