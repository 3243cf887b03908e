// The dynamic value that script parameters and object properties carry.
//
// A value is empty (never assigned), nothing (an object variable that is not set), a text, a
// number, a date, a Boolean, or a reference to an object of the mail/PIM client. Objects are used
// as text through their default text: an item stands for its subject, a folder or a recipient for
// its name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quillora {

/// Base of every object a value can refer to (items, folders, recipients, ...).
class Object {
 public:
  virtual ~Object() = default;
  /// The object's class name as scripts test it: "MailItem", "MAPIFolder", ...
  virtual std::string ClassName() const = 0;
  /// What the object reads as when used as text: the subject of an item, the name of a folder.
  virtual std::string DefaultText() const = 0;
};

using ObjectRef = std::shared_ptr<Object>;

/// An Automation date: days since 30 December 1899, local time, the fraction the time of day.
struct Date {
  double serial = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

class Value {
 public:
  enum class Kind { kEmpty, kNothing, kText, kNumber, kDate, kBoolean, kObject };

  Value() = default;  // empty
  Value(std::string text);
  Value(const char* text);
  Value(double number);
  Value(int number);
  Value(long long number);
  Value(bool boolean);
  Value(Date date);
  Value(ObjectRef object);  // a null pointer gives nothing
  static Value Nothing();

  Kind kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == Kind::kEmpty; }
  bool IsNothing() const { return kind_ == Kind::kNothing; }
  bool IsText() const { return kind_ == Kind::kText; }
  bool IsNumber() const { return kind_ == Kind::kNumber; }
  bool IsDate() const { return kind_ == Kind::kDate; }
  bool IsBoolean() const { return kind_ == Kind::kBoolean; }
  bool IsObject() const { return kind_ == Kind::kObject; }

  /// The value as text: empty and nothing give "", numbers their shortest decimal form
  /// (3, 2.5, -0.25), Booleans "True"/"False", dates the general date form ("12/24/1998 9:42:00
  /// AM", just the date at midnight, just the time on day 0), objects their default text.
  std::string ToText() const;
  /// The value as a number: texts by their leading number (0 when there is none), dates by their
  /// serial, True is -1, False 0, empty and nothing 0, objects 0.
  double ToNumber() const;
  /// The value as a Boolean: numbers non-zero, texts "True"/"False" (any case) or a non-zero
  /// number; everything else False.
  bool ToBoolean() const;
  /// The value as a date: dates as they are, numbers as a serial, texts read as dates; nullopt
  /// when the value cannot be read as a date.
  std::optional<Date> ToDate() const;
  /// The object referred to, or null for every other kind.
  ObjectRef ToObject() const;

 private:
  Kind kind_ = Kind::kEmpty;
  std::variant<std::monostate, std::string, double, bool, ObjectRef> data_;
};

}  // namespace quillora
