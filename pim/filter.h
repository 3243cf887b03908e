// Outlook's filter language for Restrict and Find, translated into SQL over the store.
//
// A filter is comparisons of a property in square brackets with a value, joined by "and", "or"
// and "not" with parentheses: [Start] >= "1/5/99 8:00 AM" and [Status] <> 2,
// [Submitted] = "" or [Submitted] = None. Words are read without regard to case. Texts compare
// without regard to case; dates are read as users write them and compared as dates; "" and
// None stand for an empty text or the no-date value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pim/store.h"

namespace quillora::pim {

/// A value bound to a placeholder of the SQL text.
struct SqlParam {
  bool is_text = false;
  std::string text;
  double number = 0;
  /// For a date compared with [Start] or [End]: whether it bounds them from below, from above
  /// or both (an equality), so that a view can tell which span of time it asks for.
  bool lower_bound = false, upper_bound = false;
};

struct SqlFragment {
  std::string sql;  // refers to the table as "items"
  std::vector<SqlParam> params;
};

/// The condition for a filter on the items of a folder. Error for a filter that cannot be read
/// (naming where) or a property that is not known to the folder. Start and End are read from the
/// table named times (the occurrences of recurring appointments), the rest from items.
SqlFragment CompileFilter(std::string_view filter, Store& store, std::int64_t folder_id,
                          std::string_view times = "items");

/// The ORDER BY expression for a property ("[Start]" or "Start"); Error for an unknown one.
SqlFragment SortExpression(std::string_view property, Store& store, std::int64_t folder_id,
                           std::string_view times = "items");

/// Binds the parameters from position first on.
void BindParams(sql::Stmt& stmt, const std::vector<SqlParam>& params, int first = 1);

}  // namespace quillora::pim
