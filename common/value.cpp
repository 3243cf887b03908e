// The dynamic value and its conversions between text, number, date and Boolean.
#include "common/value.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/dates.h"
#include "common/format.h"
#include "common/text.h"

namespace quillora {
namespace {

// A number in the shortest form VB prints: at most 15 significant digits, no trailing zeros,
// "1E+20" / "1E-05" for very large and very small magnitudes.
std::string NumberText(double number) {
  if (number == 0) return "0";  // also -0
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  char buffer[40];
  // Fifteen digits hide binary rounding, so 0.1 + 0.2 prints as "0.3". Sign, digits, point and
  // exponent fit well within the buffer.
  std::snprintf(buffer, sizeof buffer, "%.15G", number);
  return buffer;
}

}  // namespace

Value::Value(std::string text) : kind_(Kind::kText), data_(std::move(text)) {}
// Without this overload a string literal would convert to bool rather than to std::string. A null
// pointer becomes an empty text.
Value::Value(const char* text) : kind_(Kind::kText), data_(std::string(text ? text : "")) {}
Value::Value(double number) : kind_(Kind::kNumber), data_(number) {}
Value::Value(int number) : kind_(Kind::kNumber), data_(static_cast<double>(number)) {}
// Whole numbers beyond 2^53 in magnitude may be rounded, as a double cannot hold them all.
Value::Value(long long number) : kind_(Kind::kNumber), data_(static_cast<double>(number)) {}
Value::Value(bool boolean) : kind_(Kind::kBoolean), data_(boolean) {}
// A date is stored as the same double as a number, so only kind_ tells them apart and the two
// members must be set together.
Value::Value(Date date) : kind_(Kind::kDate), data_(date.serial) {}
Value::Value(ObjectRef object) {
  if (object) {
    // This kind is set only for a non-null pointer, which ToText relies on when it calls
    // DefaultText.
    kind_ = Kind::kObject;
    data_ = std::move(object);
  } else {
    kind_ = Kind::kNothing;
  }
}

Value Value::Nothing() {
  Value v;
  v.kind_ = Kind::kNothing;
  return v;
}

std::string Value::ToText() const {
  switch (kind_) {
    case Kind::kEmpty:
    case Kind::kNothing:
      return "";
    case Kind::kText:
      return std::get<std::string>(data_);
    case Kind::kNumber:
      return NumberText(std::get<double>(data_));
    case Kind::kDate:
      return FormatDate(Date{std::get<double>(data_)}, "General Date");
    case Kind::kBoolean:
      return std::get<bool>(data_) ? "True" : "False";
    case Kind::kObject:
      return std::get<ObjectRef>(data_)->DefaultText();
  }
  return "";
}

double Value::ToNumber() const {
  switch (kind_) {
    case Kind::kText:
      // Val takes a leading number, so "3 apples" is 3 here, while ToBoolean needs the whole text
      // to be a number and gives False.
      return Val(std::get<std::string>(data_));
    case Kind::kNumber:
    case Kind::kDate:
      return std::get<double>(data_);
    case Kind::kBoolean:
      return std::get<bool>(data_) ? -1 : 0;
    default:
      return 0;
  }
}

bool Value::ToBoolean() const {
  switch (kind_) {
    case Kind::kNumber:
      return std::get<double>(data_) != 0;
    case Kind::kBoolean:
      return std::get<bool>(data_);
    case Kind::kText: {
      const std::string& text = std::get<std::string>(data_);
      const std::string trimmed = Trim(text);
      if (EqualsNoCase(trimmed, "True")) return true;
      if (EqualsNoCase(trimmed, "False")) return false;
      const auto number = ParseNumber(trimmed);
      // A text that is no number gives False, the same as one that spells zero.
      return number && *number != 0;
    }
    // Dates end here too, so a date is False whatever its serial.
    default:
      return false;
  }
}

std::optional<Date> Value::ToDate() const {
  switch (kind_) {
    case Kind::kDate:
    case Kind::kNumber: {
      const Date date{std::get<double>(data_)};
      // The range check applies to dates as well as numbers, so a value of kind kDate can still
      // give nullopt.
      if (!IsDateInRange(date)) return std::nullopt;
      return date;
    }
    case Kind::kText:
      // Digits in a text go to ParseDate as text; they are not first turned into a serial.
      return ParseDate(std::get<std::string>(data_));
    default:
      return std::nullopt;
  }
}

ObjectRef Value::ToObject() const {
  // The result shares ownership, so the object stays alive even if this value is destroyed.
  return kind_ == Kind::kObject ? std::get<ObjectRef>(data_) : nullptr;
}

}  // namespace quillora
