// qlmail's account and sync commands: `account add|list|test|remove` and `sync [NAME]`,
// `sync --follow`.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>

#include "pim/accounts.h"

namespace quillora::qlmail {

class AccountCommands {
 public:
  /// Adds the commands to qlmail's command line.
  explicit AccountCommands(CLI::App& cli);
  /// Whether one of them was given.
  bool Parsed() const;
  /// Runs the one given, on the store of profile: the exit status as qlmail gives it.
  int Run(const std::string& profile, std::istream& in, std::ostream& out, std::ostream& err);

 private:
  int Add(std::istream& in, std::ostream& out, std::ostream& err);
  int List(std::ostream& out);
  int Test(std::ostream& out, std::ostream& err);
  int Remove(const std::string& profile, std::ostream& out, std::ostream& err);
  int Sync(const std::string& profile, std::ostream& out, std::ostream& err);
  int Follow(const std::string& profile, std::ostream& err);

  CLI::App* account_ = nullptr;
  CLI::App* add_ = nullptr;
  CLI::App* list_ = nullptr;
  CLI::App* test_ = nullptr;
  CLI::App* remove_ = nullptr;
  CLI::App* sync_ = nullptr;
  pim::Account account_data_;
  std::string name_;
  bool delete_local_ = false;
  bool follow_ = false;
  int parent_ = 0;
};

}  // namespace quillora::qlmail
