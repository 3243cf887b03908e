// Fixtures shared by the mail/PIM client's tests: a fresh QUILLORA_HOME and clock per test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pim/client.h"
#include "pim/outlook_model.h"

namespace quillora::pim::testing {

class PimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// A saved item of a type in a folder with a subject.
  ItemPtr AddItem(const FolderPtr& folder, int type, const std::string& subject);
  /// Subjects of a collection, in its order.
  static std::vector<std::string> Subjects(const ItemsPtr& items);
  /// A small message with that subject and body.
  static std::string Message(const std::string& subject, const std::string& body = "Hello",
                             const std::string& from = "Ann <ann@example.com>");
  /// Path of a file in the mail corpus.
  static std::string Corpus(const std::string& name);
  /// Path of the qlmail program.
  static std::string Qlmail();

  std::string home_;
  ApplicationPtr app_;
  NameSpacePtr ns_;
};

}  // namespace quillora::pim::testing
