// Outlook's filter language: a small recursive-descent reader that writes SQL as it goes.
#include "pim/filter.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "common/dates.h"
#include "common/text.h"

namespace quillora::pim {
namespace {

// Turns an Outlook filter into a SQL condition plus the values for its placeholders, and a
// property name into an ORDER BY expression. The text is first cut into tokens in full; the
// Compiler then walks them once, Or calling And, And calling Not, and Not calling Comparison or,
// for a parenthesis, Or again. SQL is appended to one shared fragment as the rules are read, so
// parameters must be pushed in the order in which their question marks appear in the text. Errors
// are thrown as soon as they are met, and no partial fragment is returned.
enum class Tok { kProperty, kString, kWord, kOp, kOpen, kClose, kEnd };

// For a property or a string, text holds the content without brackets or quotes. The zero-based
// offset at points to the token's first character, and messages add 1 to it.
struct Token {
  Tok kind;
  std::string text;
  size_t at;
};

// Grammar is not checked here: only an unclosed bracket or quote throws, and other misplaced
// characters become tokens for the parser to reject.
std::vector<Token> Tokenize(std::string_view f) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '[') {
      // The first "]" ends the name, so a property name cannot contain one. Blanks inside the
      // brackets are dropped: [ Start ] reads as Start.
      size_t end = f.find(']', i);
      if (end == std::string_view::npos)
        throw Error("filter: \"[\" without \"]\" at character " + std::to_string(i + 1));
      out.push_back({Tok::kProperty, std::string(Trim(f.substr(i + 1, end - i - 1))), i});
      i = end + 1;
    } else if (c == '"' || c == '\'') {
      std::string text;
      size_t start = i++;
      for (;;) {
        if (i >= f.size())
          throw Error("filter: unclosed quote at character " + std::to_string(start + 1));
        // Only the quote character that opened the string can close it, so "it's" needs no
        // doubling, while 'it''s' yields the same text.
        if (f[i] == c) {
          if (i + 1 < f.size() && f[i + 1] == c) {  // a doubled quote stands for itself
            text += c;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += f[i++];
      }
      out.push_back({Tok::kString, text, start});
    } else if (c == '(' || c == ')') {
      out.push_back({c == '(' ? Tok::kOpen : Tok::kClose, std::string(1, c), i});
      ++i;
    } else if (c == '=' || c == '<' || c == '>') {
      std::string op(1, c);
      // Two characters are taken together where they form one operator: "<>" is one token, but
      // "><" is two and fails in Comparison.
      if (i + 1 < f.size() && (f[i + 1] == '=' || (c == '<' && f[i + 1] == '>'))) op += f[i + 1];
      out.push_back({Tok::kOp, op, i});
      i += op.size();
    } else {
      // An unquoted value runs to the next blank, bracket, parenthesis, operator or quote. 1/5/99
      // is thus one word, but 1/5/99 8:00 is two, and the second is then refused as unexpected.
      size_t start = i;
      while (i < f.size() && f[i] != '\0' && !std::strchr(" \t\r\n[]()=<>\"'", f[i])) ++i;
      if (i == start) ++i;  // a stray "]" or NUL: a token of its own, which no rule accepts
      out.push_back({Tok::kWord, std::string(f.substr(start, i - start)), start});
    }
  }
  // The end token keeps Peek valid at all times and gives errors about a filter that stops short a
  // position just past its last character.
  out.push_back({Tok::kEnd, "", f.size()});
  return out;
}

// The column of a built-in property; Start and End are read from the times table (an
// occurrence's own times), everything else from the items table.
std::string ColumnOf(const PropDef* def, std::string_view times) {
  std::string column = def->column;
  if (column == "start" || column == "end_time") return std::string(times) + "." + column;
  return ColumnSql(*def);
}

class Compiler {
 public:
  Compiler(std::string_view filter, Store& store, std::int64_t folder_id, std::string times)
      : tokens_(Tokenize(filter)), store_(store), folder_id_(folder_id), times_(std::move(times)) {}

  // Can be called once per Compiler, as the result is moved out. Tokens left after the outermost
  // Or, such as a surplus ")", are an error.
  SqlFragment Run() {
    if (Peek().kind == Tok::kEnd) throw Error("filter: empty");
    Or();
    if (Peek().kind != Tok::kEnd) Fail("unexpected \"" + Peek().text + "\"");
    return std::move(out_);
  }

  /// The SQL expression that reads a property, with its kind.
  std::pair<std::string, PropKind> Property(const std::string& name, bool literal_is_empty) {
    // Built-in names win over user fields of the same name. A built-in without a column of its own
    // is read from the property rows, with user = 0.
    if (const PropDef* def = FindPropDef(name)) {
      if (*def->column) {
        std::string col = ColumnOf(def, times_);
        if (def->kind == PropKind::kText) return {"COALESCE(" + col + ", '')", def->kind};
        if (def->kind == PropKind::kDate) return {col, def->kind};
        return {"COALESCE(" + col + ", " + Default(def) + ")", def->kind};
      }
      return {Lookup(def->name, 0, def->kind, Default(def)), def->kind};
    }
    auto type = store_.FolderFieldType(folder_id_, name);
    if (!type) {
      // A user property that no item of the folder has: it compares as absent everywhere,
      // which only a comparison with "" or None can test.
      if (!literal_is_empty) throw Error("filter: unknown property [" + name + "]");
      // With an empty literal the test becomes '' against '', so = holds for every item and <> for
      // none.
      return {"''", PropKind::kText};
    }
    PropKind kind = KindOfUserType(*type);
    // An item without a row for the field compares as the empty value of its kind, which is what
    // "" and None are turned into as well.
    std::string fallback = kind == PropKind::kText   ? "''"
                           : kind == PropKind::kDate ? std::to_string(NoDate().serial)
                                                     : "0";
    return {Lookup(name, 1, kind, fallback), kind};
  }

 private:
  // The value that stands in for a missing one. Importance falls back to 1, so [Importance] = 1
  // also finds items that have none stored.
  static std::string Default(const PropDef* def) {
    if (def->kind == PropKind::kText) return "''";
    if (def->kind == PropKind::kDate) return std::to_string(NoDate().serial);
    if (EqualsNoCase(def->name, "Importance")) return "1";
    return "0";
  }

  // Besides returning SQL this pushes the name's parameter, so the returned text must go into the
  // fragment before anything else is pushed. The name is bound, not spliced in, so quotes in it do
  // not disturb the SQL.
  std::string Lookup(const std::string& name, int user, PropKind kind, const std::string& dflt) {
    SqlParam p;
    p.is_text = true;
    p.text = name;
    out_.params.push_back(p);
    return "COALESCE((SELECT value FROM props WHERE item_id = items.id AND name = ? AND user = " +
           std::to_string(user) + "), " + dflt + ")";
  }

  const Token& Peek() const { return tokens_[pos_]; }
  // Stays on the end token instead of running past it. The reference remains valid after later
  // calls because the token list does not change once built.
  const Token& Next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  // A quoted "and" is a string token and is never taken for the operator.
  bool PeekWord(std::string_view word) const {
    return Peek().kind == Tok::kWord && EqualsNoCase(Peek().text, word);
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw Error("filter: " + what + " at character " + std::to_string(Peek().at + 1));
  }

  // Binds loosest. [A] = 1 or [B] = 2 and [C] = 3 gives ((A) OR (B AND C)), the written
  // parentheses fixing the grouping whatever SQL surrounds it.
  void Or() {
    out_.sql += "(";
    And();
    while (PeekWord("or")) {
      Next();
      out_.sql += " OR ";
      And();
    }
    out_.sql += ")";
  }

  void And() {
    out_.sql += "(";
    Not();
    while (PeekWord("and")) {
      Next();
      out_.sql += " AND ";
      Not();
    }
    out_.sql += ")";
  }

  // Binds tightest: in not [A] = 1 and [B] = 2 only the first comparison is negated. A parenthesis
  // in the filter writes nothing itself, since Or adds its own pair.
  void Not() {
    if (PeekWord("not")) {
      Next();
      out_.sql += "NOT ";
      Not();
      return;
    }
    if (Peek().kind == Tok::kOpen) {
      Next();
      Or();
      if (Peek().kind != Tok::kClose) Fail("missing \")\"");
      Next();
      return;
    }
    Comparison();
  }

  void Comparison() {
    if (Peek().kind != Tok::kProperty) Fail("expected a property in [ ]");
    std::string name = Next().text;
    if (Peek().kind != Tok::kOp) Fail("expected a comparison after [" + name + "]");
    std::string op = Next().text;
    const Token& lit = Next();
    if (lit.kind != Tok::kString && lit.kind != Tok::kWord) Fail("expected a value");
    // Only the bare word counts; a quoted "None" is ordinary text.
    bool none = lit.kind == Tok::kWord && EqualsNoCase(lit.text, "None");
    bool empty = none || (lit.kind == Tok::kString && lit.text.empty());
    // Must come before the value is pushed: a looked-up property has its name's placeholder to the
    // left of the value's.
    auto [expr, kind] = Property(name, empty);
    std::string sql_op = op == "<>" ? "<>" : op;
    SqlParam p;
    switch (kind) {
      case PropKind::kText:
        p.is_text = true;
        p.text = none ? "" : lit.text;
        out_.sql += expr + " " + sql_op + " ? COLLATE UNOCASE";
        out_.params.push_back(p);
        return;
      case PropKind::kNumber:
      case PropKind::kBool: {
        double number = 0;
        // True is 1 for a yes/no property but -1 for a number.
        if (EqualsNoCase(lit.text, "True"))
          number = kind == PropKind::kBool ? 1 : -1;
        else if (EqualsNoCase(lit.text, "False") || empty)
          number = 0;
        else if (IsNumeric(lit.text))
          number = Val(lit.text);
        else
          Fail("\"" + lit.text + "\" is not a number for [" + name + "]");
        // Any nonzero number means yes, so -1 and 1 find the same items.
        if (kind == PropKind::kBool) number = number != 0 ? 1 : 0;
        p.number = number;
        out_.sql += expr + " " + sql_op + " ?";
        out_.params.push_back(p);
        return;
      }
      case PropKind::kDate: {
        double serial = NoDate().serial;
        if (!empty) {
          auto date = ParseDate(lit.text);
          if (!date) Fail("\"" + lit.text + "\" is not a date for [" + name + "]");
          serial = date->serial;
        }
        // Dates are equal within half a second (the no-date value: any time of its day).
        double below = empty ? serial : serial - 0.5 / 86400;
        // Serials count days, so half a second is 0.5 / 86400, about 0.0000058: noon on day 36165
        // spans roughly 36165.499994 to 36165.500006. The 1e-9 keeps the following day out
        // although the test is <=.
        double above = empty ? serial + 1 - 1e-9 : serial + 0.5 / 86400;
        SqlParam lo, hi;
        lo.number = below;
        hi.number = above;
        if (EqualsNoCase(name, "Start") || EqualsNoCase(name, "End")) {
          lo.lower_bound = hi.upper_bound = true;
          p.lower_bound = op == ">" || op == ">=";
          p.upper_bound = op == "<" || op == "<=";
        }
        if (op == "=") {
          out_.sql += "(" + expr + " >= ? AND " + expr + " <= ?)";
          // The property expression may carry its own parameters; repeat them in order.
          PushTwice(expr, lo, hi);
        } else if (op == "<>") {
          out_.sql += "NOT (" + expr + " >= ? AND " + expr + " <= ?)";
          PushTwice(expr, lo, hi);
        } else {
          // Order comparisons use the exact serial, without the half-second margin.
          p.number = serial;
          out_.sql += expr + " " + sql_op + " ?";
          out_.params.push_back(p);
        }
        return;
      }
    }
  }

  // A property read through the property rows carries one name parameter, pushed when the
  // expression was made; an expression used twice needs it twice.
  void PushTwice(const std::string& expr, const SqlParam& lo, const SqlParam& hi) {
    // The table name in the text tells a looked-up property from a column. Its name is still the
    // last parameter, so the order becomes name, lo, name, hi, matching the four placeholders.
    if (expr.find("props") != std::string::npos) {
      SqlParam name = out_.params.back();
      out_.params.pop_back();
      out_.params.push_back(name);
      out_.params.push_back(lo);
      out_.params.push_back(name);
      out_.params.push_back(hi);
    } else {
      out_.params.push_back(lo);
      out_.params.push_back(hi);
    }
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  Store& store_;
  std::int64_t folder_id_;
  std::string times_;
  // Holds one parameter for each question mark in its text, in the same order.
  SqlFragment out_;
};

}  // namespace

// The times name goes into the SQL as text, so it must be a table or alias of the query that uses
// the condition.
SqlFragment CompileFilter(std::string_view filter, Store& store, std::int64_t folder_id,
                          std::string_view times) {
  return Compiler(filter, store, folder_id, std::string(times)).Run();
}

SqlFragment SortExpression(std::string_view property, Store& store, std::int64_t folder_id,
                           std::string_view times) {
  std::string name = Trim(property);
  // The size test also keeps front and back from being called on an empty string.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    name = Trim(name.substr(1, name.size() - 2));
  if (name.empty()) throw Error("sort: no property given");
  SqlFragment out;
  const PropDef* def = FindPropDef(name);
  if (def && *def->column) {
    out.sql = ColumnOf(def, times);
    if (def->kind == PropKind::kText) out.sql = "COALESCE(" + out.sql + ", '') COLLATE UNOCASE";
    return out;
  }
  // Stricter than a filter, where an unknown property may still be compared with "" or None.
  if (!def && !store.FolderFieldType(folder_id, name))
    throw Error("sort: unknown property [" + name + "]");
  SqlParam p;
  p.is_text = true;
  // A built-in is looked up under its defined spelling, however the caller wrote it; a user field
  // under the name as given.
  p.text = def ? def->name : name;
  out.sql = "(SELECT value FROM props WHERE item_id = items.id AND name = ? AND user = " +
            std::string(def ? "0" : "1") + ")";
  out.params.push_back(p);
  return out;
}

// Positions follow the order of the list, so a fragment placed after one with three parameters
// bound from 1 starts at 4.
void BindParams(sql::Stmt& stmt, const std::vector<SqlParam>& params, int first) {
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].is_text)
      stmt.Bind(first + static_cast<int>(i), params[i].text);
    else
      stmt.Bind(first + static_cast<int>(i), params[i].number);
  }
}

}  // namespace quillora::pim
