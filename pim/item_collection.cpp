// The items of a folder: counting, walking, restricting, finding and sorting them.
#include <algorithm>

#include "common/dates.h"
#include "common/text.h"
#include "pim/filter.h"
#include "pim/objects_internal.h"
#include "pim/recurrence.h"
#include "pim/store.h"

namespace quillora::pim::detail {
namespace {

class ItemsImpl : public Items {
 public:
  ItemsImpl(StorePtr store, std::int64_t folder) : store_(std::move(store)), folder_(folder) {}

  long Count() override {
    Store& s = Open(store_);
    if (Expanding()) return static_cast<long>(Expand().size());
    // Without a filter the count kept in the folder's row answers, and no items are counted.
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
    if (Expanding()) {
      // Reads the list afresh, so a walk continued from here sees this list and not an earlier
      // one.
      expanded_ = Expand();
      ItemPtr item = At(index);
      if (!item) throw Error("no item " + std::to_string(index) + " in the folder");
      return item;
    }
    auto id = IdAt(index);
    if (!id) throw Error("no item " + std::to_string(index) + " in the folder");
    position_ = index;
    return LoadItemObject(store_, *id);
  }
  // The first item in the view's order whose subject matches, or null. The walk's position stays
  // where it is, and an expanding view reads a list of its own here, leaving expanded_ alone.
  ItemPtr Item(std::string_view subject) override {
    Store& s = Open(store_);
    if (Expanding()) {
      for (const auto& entry : Expand()) {
        ItemPtr item = EntryObject(entry);
        if (EqualsNoCase(item->Subject(), subject)) return item;
      }
      return nullptr;
    }
    sql::Stmt stmt(s.db(), "SELECT id FROM items WHERE folder_id = ?" + Where() +
                               " AND COALESCE(subject, '') = ? COLLATE UNOCASE" + Order() +
                               " LIMIT 1");
    // The numbers follow the placeholders in the text: folder, filters, subject, then the sort's
    // own. With two filter parameters the subject is number 4 and the sort starts at 5.
    int n = Bind(stmt);
    stmt.Bind(n, subject);
    BindParams(stmt, sort_params_, n + 1);
    if (!stmt.Step()) return nullptr;
    return LoadItemObject(store_, stmt.Int(0));
  }
  ItemPtr GetFirst() override {
    if (Expanding()) expanded_ = Expand();
    return At(1);
  }
  ItemPtr GetLast() override {
    Store& s = Open(store_);
    if (Expanding()) {
      expanded_ = Expand();
      return At(static_cast<long>(expanded_.size()));
    }
    if (filters_.empty() && sort_.empty()) {
      // The newest item by the order of addition: one step down the index.
      sql::Stmt stmt(s.db(),
                     "SELECT id, seq FROM items WHERE folder_id = ? ORDER BY seq DESC LIMIT 1");
      stmt.Bind(1, folder_);
      if (!stmt.Step()) return nullptr;
      // Both the position and the order number are kept, so that a GetPrevious after this can step
      // from here.
      position_ = Count();
      return LoadItemObject(store_, Remember(position_, stmt.Int(0), stmt.Int(1)));
    }
    return At(Count());
  }
  // At moves the position only when it finds an item: after the null at the end, GetPrevious gives
  // the last item but one.
  ItemPtr GetNext() override { return At(position_ + 1); }
  ItemPtr GetPrevious() override { return position_ > 1 ? At(position_ - 1) : nullptr; }
  ItemsPtr Restrict(std::string_view filter) override {
    // The copy carries the filters and the sort so far, so restrictions add up, and this view is
    // not changed. Its position and remembered place are cleared, since they count in this view's
    // list and not in the shorter one.
    auto view = std::make_shared<ItemsImpl>(*this);
    view->filters_.push_back(CompileFilter(filter, Open(store_), folder_));
    view->filter_texts_.emplace_back(filter);
    view->position_ = 0;
    view->last_index_ = 0;
    return view;
  }
  ItemPtr Find(std::string_view filter) override {
    // The search walks its own copy, so FindNext and a GetNext on this collection do not disturb
    // each other.
    find_ = std::make_shared<ItemsImpl>(*this);
    find_->filters_.push_back(CompileFilter(filter, Open(store_), folder_));
    find_->filter_texts_.emplace_back(filter);
    find_->position_ = 0;
    find_->last_index_ = 0;
    return find_->GetFirst();
  }
  ItemPtr FindNext() override { return find_ ? find_->GetNext() : nullptr; }
  void Sort(std::string_view property, bool descending) override {
    SqlFragment expr = SortExpression(property, Open(store_), folder_);
    sort_ = expr.sql + (descending ? " DESC" : "");
    sort_params_ = expr.params;
    // The property's name is kept as well as its SQL, because Expand needs the expression again
    // for the occurrences.
    sort_property_ = std::string(property);
    descending_ = descending;
    last_index_ = 0;
  }
  ItemPtr Add(int item_type) override {
    Store& s = Open(store_);
    auto row = s.FolderById(folder_);
    if (!row) throw Error("the folder no longer exists");
    // A negative type stands for the folder's own. The item is not stored yet; it only remembers
    // the folder for its first Save.
    int type = item_type < 0 ? row->item_type : item_type;
    if (type < olMailItem || type > olPostItem)
      throw Error("not an item type: " + std::to_string(type));
    auto item = ItemObject(store_, NewItemData(type));
    SetTargetFolder(item, folder_);
    return item;
  }
  // An occurrence cannot be removed this way: its Delete throws.
  void Remove(long index) override { Item(index)->Delete(); }
  bool IncludeRecurrences() override { return include_recurrences_; }
  void SetIncludeRecurrences(bool include) override { include_recurrences_ = include; }

 private:
  // Each fragment is joined by AND as it is, so one with an OR at its top level must come in its
  // own parentheses.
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
    // sort_ carries its own DESC, so descending turns both keys, and items with equal keys also
    // come in the reverse of the ascending order.
    return " ORDER BY " + sort_ + ", seq" + (descending_ ? " DESC" : "");
  }
  // Binds the folder as 1 and the filters from 2, and returns the next free number: 5 after three
  // filter parameters.
  int Bind(sql::Stmt& stmt) {
    stmt.Bind(1, folder_);
    auto params = FilterParams();
    BindParams(stmt, params, 2);
    return 2 + static_cast<int>(params.size());
  }
  // A restricted view that shows each occurrence of a recurring appointment in place of the
  // series itself. (Unrestricted, a view lists the series once, as the client does: the
  // occurrences of a series without end have no last one.)
  bool Expanding() const { return include_recurrences_ && !filters_.empty(); }

  struct Entry {
    std::int64_t id;
    bool occurrence;
    double start, end;
  };
  // Every item and occurrence of the view, in its order: single items and series masters by
  // their own columns, occurrences by theirs, one query over two indexes. (CROSS JOIN keeps the
  // occurrences outermost, so their start index is used rather than a walk of the folder.)
  std::vector<Entry> Expand() {
    Store& s = Open(store_);
    std::vector<SqlFragment> own, occurring;
    for (const auto& text : filter_texts_) {
      own.push_back(CompileFilter(text, s, folder_));
      occurring.push_back(CompileFilter(text, s, folder_, "occ"));
    }
    SqlFragment own_sort, occ_sort;
    if (!sort_property_.empty()) {
      own_sort = SortExpression(sort_property_, s, folder_);
      occ_sort = SortExpression(sort_property_, s, folder_, "occ");
    } else {
      own_sort.sql = occ_sort.sql = "items.seq";
    }
    auto where = [](const std::vector<SqlFragment>& fragments) {
      std::string w;
      for (const auto& f : fragments) w += " AND " + f.sql;
      return w;
    };
    // Series that go on after the occurrences kept with them are expanded for the span the
    // filters ask for, into a table of this connection's own that joins the kept ones.
    bool extended = ExtendSeries(s, occurring);
    const char* occurrences =
        extended ? "(SELECT item_id, start, end_time FROM occurrences UNION ALL SELECT item_id, "
                   "start, end_time FROM temp.window_occurrences)"
                 : "occurrences";
    std::string sql =
        "SELECT id, occurrence, t, e FROM (SELECT items.id AS id, 0 AS occurrence, "
        "items.start AS t, items.end_time AS e, items.seq AS seq, " +
        own_sort.sql +
        " AS k FROM items WHERE items.folder_id = ? AND NOT EXISTS (SELECT 1 FROM series WHERE "
        "series.item_id = items.id)" +
        where(own) + " UNION ALL SELECT items.id, 1, occ.start, occ.end_time, items.seq, " +
        occ_sort.sql + " FROM " + occurrences +
        " occ CROSS JOIN items ON items.id = occ.item_id WHERE items.folder_id = ?" +
        where(occurring) + ") ORDER BY k" + (descending_ ? " DESC" : "") + ", t, seq";
    sql::Stmt stmt(s.db(), sql);
    int n = 1;
    auto bind_all = [&](const SqlFragment& sort, const std::vector<SqlFragment>& fragments) {
      BindParams(stmt, sort.params, n);
      n += static_cast<int>(sort.params.size());
      stmt.Bind(n++, folder_);
      for (const auto& f : fragments) {
        BindParams(stmt, f.params, n);
        n += static_cast<int>(f.params.size());
      }
    };
    bind_all(own_sort, own);
    bind_all(occ_sort, occurring);
    std::vector<Entry> entries;
    while (stmt.Step()) {
      entries.push_back({stmt.Int(0), stmt.Int(1) != 0, stmt.Real(2), stmt.Real(3)});
    }
    return entries;
  }
  // The span of starts the filters ask for: from the earliest date that bounds [Start] or
  // [End] from below to the latest that bounds them from above; nullopt when none bounds them.
  static std::optional<std::pair<double, double>> FilterSpan(
      const std::vector<SqlFragment>& fragments) {
    constexpr double kNone = 1e300;
    double from = kNone, to = -kNone;
    for (const auto& f : fragments) {
      for (const auto& p : f.params) {
        if (p.lower_bound) from = std::min(from, p.number);
        if (p.upper_bound) to = std::max(to, p.number);
      }
    }
    if (from == kNone && to == -kNone) return std::nullopt;
    if (from == kNone) from = -kNone;
    if (to == -kNone) to = kNone;
    // Bounds that contradict each other ("or", "not"): any span.
    if (from > to) return std::pair<double, double>{-kNone, kNone};
    return std::pair<double, double>{from, to};
  }

  // Fills temp.window_occurrences with the occurrences after its horizon of each series of the
  // folder that goes on past the occurrences kept, within the span asked for; false (the table
  // not used) when no series needs it.
  bool ExtendSeries(Store& s, const std::vector<SqlFragment>& fragments) {
    auto span = FilterSpan(fragments);
    if (!span) return false;
    sql::Stmt cut(s.db(),
                  "SELECT series.item_id, series.horizon FROM series CROSS JOIN items ON items.id "
                  "= series.item_id WHERE items.folder_id = ? AND series.horizon IS NOT NULL AND "
                  "series.horizon < ?");
    cut.Bind(1, folder_).Bind(2, std::min(span->second, NoDate().serial));
    std::vector<std::pair<std::int64_t, double>> series;
    while (cut.Step()) series.push_back({cut.Int(0), cut.Real(1)});
    if (series.empty()) return false;
    s.db().Exec(
        "CREATE TEMP TABLE IF NOT EXISTS window_occurrences(item_id INTEGER NOT NULL, start REAL "
        "NOT NULL, end_time REAL NOT NULL)");
    s.db().Exec("DELETE FROM temp.window_occurrences");
    sql::Stmt put(s.db(), "INSERT INTO temp.window_occurrences VALUES(?, ?, ?)");
    for (const auto& [id, horizon] : series) {
      ItemData data = s.LoadItem(id);
      auto field = [&](const char* name) {
        auto it = data.fields.find(name);
        return it == data.fields.end() ? Value() : it->second;
      };
      std::optional<Date> start = field("Start").ToDate();
      if (!start) continue;
      Date end = field("End").ToDate().value_or(*start);
      double length = std::max(0.0, end.serial - start->serial);
      // Past the horizon, from early enough that an occurrence ending in the span is seen.
      double from = std::max(horizon + 1.0 / 86400, span->first - length);
      double to = std::min(span->second, NoDate().serial - 1);
      if (to < from) continue;
      for (const auto& [when, until] :
           SeriesWindow(field("RecurrenceRule").ToText(), field("RecurrenceExceptions").ToText(),
                        *start, end, Date{from}, Date{to})) {
        put.Reset();
        put.Bind(1, id).Bind(2, when.serial).Bind(3, until.serial).Run();
      }
    }
    return true;
  }

  ItemPtr EntryObject(const Entry& entry) {
    if (!entry.occurrence) return LoadItemObject(store_, entry.id);
    return OccurrenceObject(store_, entry.id, Date{entry.start}, Date{entry.end});
  }

  std::optional<std::int64_t> IdAt(long index) {
    Store& s = Open(store_);
    if (index < 1) return std::nullopt;
    std::optional<std::int64_t> id;
    // Only usable without a sort, because the step compares seq alone. If item 7 had seq 40, item
    // 8 is the first one above 40 that passes the filters.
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
      // Of 10 items, the 9th is read from the end with offset 1, the 5th from the start with
      // offset 4.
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
    if (Expanding()) {
      // A walk uses the entries read by GetFirst, GetLast or Item, so that it sees one list.
      if (index < 1 || index > static_cast<long>(expanded_.size())) return nullptr;
      position_ = index;
      return EntryObject(expanded_[index - 1]);
    }
    auto id = IdAt(index);
    if (!id) return nullptr;
    position_ = index;
    return LoadItemObject(store_, *id);
  }

  StorePtr store_;
  std::int64_t folder_;
  std::vector<SqlFragment> filters_;
  std::vector<std::string> filter_texts_;  // as given, for the occurrences' own query
  bool include_recurrences_ = false;
  std::vector<Entry> expanded_;
  std::string sort_property_;
  std::string sort_;
  std::vector<SqlParam> sort_params_;
  bool descending_ = false;
  long position_ = 0;
  long last_index_ = 0;  // position and order number of the item given last
  std::int64_t last_seq_ = 0;
  std::shared_ptr<ItemsImpl> find_;
};

}  // namespace

// The last dash separates the two parts when the id is read back, so the stamp itself must not
// contain one.
std::string OccurrenceEntryId(std::string_view series_entry_id, Date start) {
  return std::string(series_entry_id) + "-" + IcalStamp(start);
}

// Loads the series and gives it this occurrence's times and id. The occurrence mark makes Save,
// Move, Copy and Delete refuse the object.
ItemPtr OccurrenceObject(const StorePtr& store, std::int64_t id, Date start, Date end) {
  ItemData data = Open(store).LoadItem(id);
  data.occurrence = true;
  data.entry_id = OccurrenceEntryId(data.entry_id, start);
  data.fields["Start"] = Value(start);
  data.fields["End"] = Value(end);
  return ItemObject(store, std::move(data));
}

ItemPtr OccurrenceFromEntryId(const StorePtr& store, std::string_view entry_id) {
  size_t dash = entry_id.rfind('-');
  if (dash == std::string_view::npos) return nullptr;
  std::optional<Date> start = FromIcalStamp(entry_id.substr(dash + 1));
  if (!start) return nullptr;
  Store& s = Open(store);
  auto id = s.ItemIdByEntryId(entry_id.substr(0, dash));
  if (!id) return nullptr;
  // Stored starts are whole seconds; compare within half of one.
  sql::Stmt stmt(s.db(),
                 "SELECT start, end_time FROM occurrences WHERE item_id = ? AND start BETWEEN ? "
                 "AND ? LIMIT 1");
  stmt.Bind(1, *id).Bind(2, start->serial - 0.5 / 86400).Bind(3, start->serial + 0.5 / 86400);
  if (stmt.Step()) return OccurrenceObject(store, *id, Date{stmt.Real(0)}, Date{stmt.Real(1)});
  // An occurrence after the horizon of a series kept in part is expanded for its moment.
  sql::Stmt cut(s.db(), "SELECT horizon FROM series WHERE item_id = ? AND horizon < ?");
  cut.Bind(1, *id).Bind(2, start->serial);
  if (!cut.Step()) return nullptr;
  ItemData data = s.LoadItem(*id);
  auto field = [&](const char* name) {
    auto it = data.fields.find(name);
    return it == data.fields.end() ? Value() : it->second;
  };
  std::optional<Date> first = field("Start").ToDate();
  if (!first) return nullptr;
  Date end = field("End").ToDate().value_or(*first);
  auto found =
      SeriesWindow(field("RecurrenceRule").ToText(), field("RecurrenceExceptions").ToText(), *first,
                   end, Date{start->serial - 0.5 / 86400}, Date{start->serial + 0.5 / 86400});
  if (found.empty()) return nullptr;
  return OccurrenceObject(store, *id, found.front().first, found.front().second);
}

ItemsPtr MakeItems(StorePtr store, std::int64_t folder) {
  return std::make_shared<ItemsImpl>(std::move(store), folder);
}

}  // namespace quillora::pim::detail
