// The dynamic value: kinds and the conversions between text, number, date, Boolean and objects.
#include "common/value.h"

#include <gtest/gtest.h>

#include "common/dates.h"

namespace quillora {
namespace {

// Supplies a minimal object for testing how a dynamic value holds and converts its contents. Its
// class name is fixed and its default text is whatever subject it was given, so a test can see
// when that text is used. The tests build values of each kind, check that the kinds stay distinct,
// then convert them to text, number, Boolean, date and object.
class FakeItem : public Object {
 public:
  explicit FakeItem(std::string subject) : subject_(std::move(subject)) {}
  std::string ClassName() const override { return "MailItem"; }
  std::string DefaultText() const override { return subject_; }

 private:
  std::string subject_;
};

TEST(Value, KindsAreKeptApart) {
  EXPECT_TRUE(Value().IsEmpty());
  EXPECT_TRUE(Value::Nothing().IsNothing());
  // A null object reference counts as Nothing, so IsObject can promise a real object.
  EXPECT_TRUE(Value(ObjectRef()).IsNothing());
  // A string literal converts to bool more readily than to std::string in C++, so this guards
  // against it being stored as a Boolean.
  EXPECT_TRUE(Value("").IsText());
  EXPECT_TRUE(Value(std::string("x")).IsText());
  EXPECT_TRUE(Value(3).IsNumber());
  EXPECT_TRUE(Value(3LL).IsNumber());
  EXPECT_TRUE(Value(2.5).IsNumber());
  EXPECT_TRUE(Value(false).IsBoolean());
  EXPECT_TRUE(Value(Date{1}).IsDate());
  EXPECT_TRUE(Value(std::make_shared<FakeItem>("Lunch")).IsObject());
}

// Numbers show at most 15 significant digits, which turns 0.1 + 0.2 into 0.3. The exponent form
// starts at 1E+15, while the 15-digit 123456789012345 stays plain, and small values switch between
// 0.0001 and 1E-05. Negative zero loses its sign.
TEST(Value, NumbersAsText) {
  const struct {
    double number;
    const char* want;
  } cases[] = {
      {3, "3"},
      {2.5, "2.5"},
      {-0.25, "-0.25"},
      {0, "0"},
      {-0.0, "0"},
      {1e20, "1E+20"},
      {1e-5, "1E-05"},
      {0.0001, "0.0001"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345, "123456789012345"},
      {1e15, "1E+15"},
      {-1234.5, "-1234.5"},
      {30, "30"},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(c.number).ToText(), c.want) << c.number;
  EXPECT_EQ(Value(42LL).ToText(), "42");
}

TEST(Value, OtherKindsAsText) {
  EXPECT_EQ(Value().ToText(), "");
  EXPECT_EQ(Value::Nothing().ToText(), "");
  EXPECT_EQ(Value(true).ToText(), "True");
  EXPECT_EQ(Value(false).ToText(), "False");
  EXPECT_EQ(Value(*MakeDate({1998, 12, 24, 9, 42, 0})).ToText(), "12/24/1998 9:42:00 AM");
  EXPECT_EQ(Value(*MakeDate({1998, 12, 24})).ToText(), "12/24/1998");
  EXPECT_EQ(Value(Date{0.5}).ToText(), "12:00:00 PM");
  EXPECT_EQ(Value(std::make_shared<FakeItem>("Lunch")).ToText(), "Lunch");
}

TEST(Value, ToNumber) {
  EXPECT_EQ(Value("  12abc").ToNumber(), 12);
  EXPECT_EQ(Value("abc").ToNumber(), 0);
  EXPECT_EQ(Value(Date{36153.5}).ToNumber(), 36153.5);
  EXPECT_EQ(Value(true).ToNumber(), -1);
  EXPECT_EQ(Value(false).ToNumber(), 0);
  EXPECT_EQ(Value().ToNumber(), 0);
  EXPECT_EQ(Value::Nothing().ToNumber(), 0);
  // The default text serves ToText only: an object whose text is 12 still converts to 0.
  EXPECT_EQ(Value(std::make_shared<FakeItem>("12")).ToNumber(), 0);
}

// Text is true if it reads True in any case or is a nonzero number. Other words, Yes included, are
// false and raise no error.
TEST(Value, ToBoolean) {
  EXPECT_TRUE(Value(-1).ToBoolean());
  EXPECT_TRUE(Value(0.5).ToBoolean());
  EXPECT_FALSE(Value(0).ToBoolean());
  EXPECT_TRUE(Value("True").ToBoolean());
  EXPECT_TRUE(Value("tRUE").ToBoolean());
  EXPECT_FALSE(Value("False").ToBoolean());
  EXPECT_TRUE(Value("-1").ToBoolean());
  EXPECT_TRUE(Value(" 2 ").ToBoolean());
  EXPECT_FALSE(Value("0").ToBoolean());
  EXPECT_FALSE(Value("Yes").ToBoolean());
  EXPECT_FALSE(Value("").ToBoolean());
  EXPECT_FALSE(Value().ToBoolean());
  EXPECT_FALSE(Value(std::make_shared<FakeItem>("True")).ToBoolean());
}

TEST(Value, ToDateAndToObject) {
  EXPECT_EQ(Value("12/24/98").ToDate(), MakeDate({1998, 12, 24}));
  EXPECT_EQ(Value(36153.25).ToDate()->serial, 36153.25);
  EXPECT_EQ(Value(Date{-1.25}).ToDate()->serial, -1.25);
  EXPECT_FALSE(Value("not a date").ToDate().has_value());
  EXPECT_FALSE(Value().ToDate().has_value());
  // True is -1 as a number, which would be 29 December 1899 as a serial, so Booleans are kept out
  // of the date conversion.
  EXPECT_FALSE(Value(true).ToDate().has_value());

  auto item = std::make_shared<FakeItem>("Lunch");
  const Value v(item);
  // Compares pointers: the value shares the object it was given and does not copy it.
  EXPECT_EQ(v.ToObject(), item);
  EXPECT_EQ(v.ToObject()->ClassName(), "MailItem");
  EXPECT_EQ(Value("Lunch").ToObject(), nullptr);
  EXPECT_EQ(Value::Nothing().ToObject(), nullptr);
}

}  // namespace
}  // namespace quillora
