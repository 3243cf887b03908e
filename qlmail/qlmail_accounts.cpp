// qlmail's account and sync commands over the account settings, the credentials file and the
// kinds of account.
#include "qlmail/qlmail_accounts.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "pim/account_kind.h"
#include "pim/credentials.h"
#include "pim/objects.h"
#include "pim/sync_state.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace quillora::qlmail {

using namespace pim;

namespace {

// Registers the account and sync commands, keeps their arguments in the object's fields, and
// carries out whichever was parsed. An account lives in two places: its settings under its name,
// and a password for each server and user, which accounts with the same login share. Adding and
// removing keep the two in step, and a password is dropped only when no other account uses it.
// Test, Sync and Follow ask each account kind whether it serves an account and report its failure
// without stopping the other kinds. Other errors end in Run as one line and status 1.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  return text;
}

// Gives a copy, so the caller can go on using the account after its settings are gone, as Remove
// does. An unknown name throws.
Account Named(const std::string& name) {
  auto account = FindAccount(name);
  if (!account) throw Error("no account named \"" + name + "\" (see qlmail account list)");
  return *account;
}

// The password for a new account: asked on the terminal with echo off, else the first line of
// standard input.
std::string ReadPassword(const Account& account, std::istream& in) {
  // Stays empty when the input ends before any line. That case and an empty password are both
  // refused below.
  std::optional<std::string> password;
  if (platform::StandardInputIsTerminal()) {
    password = platform::ReadHiddenLine("Password for " + account.user + " (account " +
                                        account.name + "): ");
  } else {
    std::string line;
    if (std::getline(in, line)) {
      // Input with CRLF line ends leaves a carriage return behind; "secret\r" is stored as
      // "secret".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      password = line;
    }
  }
  if (!password || password->empty())
    throw Error(
        "no password given (it is asked on a terminal, or read as the first line of "
        "standard input)");
  return *password;
}

// Whether another account logs in to the same server as the same user (their password is one).
bool SharedLogin(const Account& gone, const std::string& server) {
  for (const auto& other : LoadAccounts()) {
    // The account itself is skipped by name, so the answer is the same whether or not its settings
    // are still saved. Names and servers are compared without case, users exactly.
    if (EqualsNoCase(other.name, gone.name) || other.user != gone.user) continue;
    for (const auto& address : AccountServers(other)) {
      if (EqualsNoCase(address, server)) return true;
    }
  }
  return false;
}

// Only 1 takes the singular: "1 new item", but "0 new items".
std::string Counted(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The lines of the follower's threads, whole, one at a time.
std::mutex report_mutex;

}  // namespace

// Binds each option to a field of this object by reference, so the object must neither move nor go
// before the parse and Run are over. The field name_ serves test, remove and sync alike, which
// works because one command runs at a time.
AccountCommands::AccountCommands(CLI::App& cli) {
  account_ = cli.add_subcommand("account", "add, list, test and remove mail accounts");
  account_->require_subcommand(1);
  add_ = account_->add_subcommand(
      "add",
      "add an account; the password is asked on a terminal, or read as the first line of standard "
      "input, and kept in the credentials file");
  add_->add_option("NAME", account_data_.name, "the account's name")->required();
  add_->add_option("--imap", account_data_.imap,
                   "the IMAP server: imaps://HOST[:PORT], or imap://HOST[:PORT] (STARTTLS)");
  add_->add_option("--smtp", account_data_.smtp,
                   "the submission server: smtps://HOST[:PORT] or smtp://HOST[:PORT] (STARTTLS)");
  add_->add_option("--maildir", account_data_.maildir, "a Maildir kept by a syncer such as mbsync");
  add_->add_option("--caldav", account_data_.caldav, "the CalDAV server: https://...");
  add_->add_option("--carddav", account_data_.carddav, "the CardDAV server: https://...");
  add_->add_option("--user", account_data_.user, "the user name for the servers");
  add_->add_option("--pin", account_data_.pin,
                   "SHA256:HEX of a server certificate to accept that the system does not trust "
                   "(a self-signed server)");
  list_ = account_->add_subcommand("list",
                                   "list the accounts: name, user, servers (the first fills the "
                                   "default store)");
  test_ =
      account_->add_subcommand("test", "connect, log in and list the folders, saying what failed");
  test_->add_option("NAME", name_, "the account")->required();
  remove_ = account_->add_subcommand(
      "remove", "remove an account and its password; its mail stays in the store unless asked");
  remove_->add_option("NAME", name_, "the account")->required();
  remove_->add_flag("--delete-local", delete_local_,
                    "also remove the folders and items that came from the account");
  sync_ = cli.add_subcommand("sync",
                             "bring the store and the accounts' servers in step, once (every "
                             "account, or the one named), or --follow to keep them so");
  sync_->add_option("NAME", name_, "the account (default: every account)");
  sync_->add_flag("--follow", follow_,
                  "keep every account in step until ended by a signal (a watching quilsa starts "
                  "this; one runs per state folder)");
  sync_->add_option("--parent", parent_,
                    "with --follow: end when the process of this number has ended");
}

// Tells RunQlmail whether the command line belongs here. The two top-level commands suffice, as
// add, list, test and remove are parsed only beneath account.
bool AccountCommands::Parsed() const { return account_->parsed() || sync_->parsed(); }

int AccountCommands::Run(const std::string& profile, std::istream& in, std::ostream& out,
                         std::ostream& err) {
  try {
    if (add_->parsed()) return Add(in, out, err);
    if (list_->parsed()) return List(out);
    if (test_->parsed()) return Test(out, err);
    if (remove_->parsed()) return Remove(profile, out, err);
    // --follow is a flag of the same subcommand, so it has to be tested before the plain sync.
    if (sync_->parsed() && follow_) return Follow(profile, err);
    if (sync_->parsed()) return Sync(profile, out, err);
  } catch (const Error& e) {
    err << "qlmail: " << OneLine(e.what()) << "\n";
    return 1;
  }
  return 2;
}

// Works in a fixed order: check everything, ask for the password, store the logins, save the
// settings. A bad name gives 2, like a wrong command line; the other refusals throw and give 1.
int AccountCommands::Add(std::istream& in, std::ostream& out, std::ostream& err) {
  Account& a = account_data_;
  if (std::string problem = AccountNameProblem(a.name); !problem.empty()) {
    err << "qlmail: " << OneLine(problem) << "\n";
    return 2;
  }
  if (FindAccount(a.name)) throw Error("an account named \"" + a.name + "\" exists already");
  if (a.imap.empty() && a.smtp.empty() && a.maildir.empty() && a.caldav.empty() &&
      a.carddav.empty())
    throw Error("give the account a server (--imap, --smtp, --caldav, --carddav) or --maildir");
  if (!a.pin.empty()) {
    // 7 is the length of "SHA256:". The minimum keeps substr in range, since a start past the end
    // throws: for the pin "abc" it starts at 3 and gives an empty string, which the length test
    // then refuses.
    std::string hex = a.pin.substr(std::min<size_t>(a.pin.size(), 7));
    bool ok = a.pin.size() == 7 + 64 && EqualsNoCase(a.pin.substr(0, 7), "SHA256:");
    // The cast matters because isxdigit is undefined for negative values, which a plain char can
    // hold.
    for (char c : hex) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    if (!ok)
      throw Error("--pin takes SHA256: and the 64 hexadecimal digits of the certificate's digest");
    // Brings the pin to one spelling, so "sha256:AB..." is kept as "SHA256:ab...".
    a.pin = "SHA256:" + LCase(hex);
  }
  if (!a.maildir.empty()) {
    a.maildir = platform::HostPath(a.maildir);
    if (!platform::FolderExists(a.maildir))
      throw Error("no folder " + a.maildir + " for --maildir");
  }
  std::vector<std::string> servers = AccountServers(a);
  if (!servers.empty() && a.user.empty()) throw Error("an account with a server needs --user");
  // Checked before the password is asked for, so a typing error costs no password.
  if (std::string problem = AccountProblem(a); !problem.empty()) throw Error(problem);
  // An account with only a Maildir has no servers, so it needs no user and no password is asked
  // for.
  std::string password = servers.empty() ? "" : ReadPassword(a, in);
  for (const auto& server : servers) StoreLogin(server, a.user, password);
  try {
    SaveAccount(a);
  } catch (const Error&) {
    // The settings were not saved, so the logins stored just before are taken back, except those
    // another account also uses. The error then goes on to Run.
    for (const auto& server : servers) {
      if (!SharedLogin(a, server)) ForgetLogin(server, a.user);
    }
    throw;
  }
  auto accounts = LoadAccounts();
  out << "account " << a.name << " added"
      << (accounts.size() == 1 ? " (its mail fills the default store)" : "") << "\n";
  return 0;
}

// Leaves out the fields that are empty. Server addresses pass through RedactAddress before they
// are printed; the Maildir path and the pin are shown as stored.
int AccountCommands::List(std::ostream& out) {
  for (const auto& a : LoadAccounts()) {
    std::vector<std::string> parts;
    if (!a.imap.empty()) parts.push_back("imap=" + RedactAddress(a.imap));
    if (!a.smtp.empty()) parts.push_back("smtp=" + RedactAddress(a.smtp));
    if (!a.maildir.empty()) parts.push_back("maildir=" + a.maildir);
    if (!a.caldav.empty()) parts.push_back("caldav=" + RedactAddress(a.caldav));
    if (!a.carddav.empty()) parts.push_back("carddav=" + RedactAddress(a.carddav));
    if (!a.pin.empty()) parts.push_back("pin=" + a.pin);
    out << OneLine(a.name) << "\t" << OneLine(a.user) << "\t" << OneLine(Join(parts, " ")) << "\n";
  }
  return 0;
}

int AccountCommands::Test(std::ostream& out, std::ostream& err) {
  Account a = Named(name_);
  int status = 0;
  bool any = false;
  for (AccountKind* kind : AccountKinds()) {
    if (!kind->Serves(a)) continue;
    any = true;
    // Declared outside the try so that the steps which succeeded before a failure are still
    // printed by the handler.
    std::vector<std::string> lines;
    try {
      kind->Test(a, lines);
      for (const auto& line : lines) out << kind->Name() << ": " << OneLine(line) << "\n";
      out << kind->Name() << ": ok\n";
    } catch (const Error& e) {
      for (const auto& line : lines) out << kind->Name() << ": " << OneLine(line) << "\n";
      err << "qlmail: " << a.name << ": " << kind->Name() << ": " << OneLine(e.what()) << "\n";
      status = 1;
    }
  }
  if (!any) throw Error("the account " + a.name + " has nothing this client can test");
  return status;
}

int AccountCommands::Remove(const std::string& profile, std::ostream& out, std::ostream& err) {
  Account a = Named(name_);
  {
    // The store is dealt with first: if this throws, the settings are still there and the command
    // can be given again. The block closes the client before the settings are removed.
    auto app = OpenApplication(profile);
    auto store = StoreOf(*app);
    ForgetAccount(*store, a.name, delete_local_);
  }
  RemoveAccountSettings(a.name);
  for (const auto& server : AccountServers(a)) {
    if (SharedLogin(a, server)) continue;
    // A password that cannot be removed is named, and the loop goes on to the next server.
    try {
      ForgetLogin(server, a.user);
    } catch (const Error& e) {
      err << "qlmail: " << OneLine(e.what()) << "\n";
    }
  }
  out << "account " << a.name << " removed"
      << (delete_local_ ? " with its mail" : "; its mail stays in the store") << "\n";
  return 0;
}

int AccountCommands::Sync(const std::string& profile, std::ostream& out, std::ostream& err) {
  std::vector<Account> accounts;
  if (name_.empty()) {
    accounts = LoadAccounts();
    if (accounts.empty()) throw Error("no accounts to sync (see qlmail account add)");
  } else {
    accounts.push_back(Named(name_));
  }
  int status = 0;
  for (const auto& a : accounts) {
    for (AccountKind* kind : AccountKinds()) {
      if (!kind->Serves(a)) continue;
      // Caught for each kind, so a failing server does not keep the other kinds and accounts from
      // being synced.
      try {
        SyncReport r = kind->Sync(profile, a);
        out << a.name << ": " << kind->Name() << ": " << Counted(r.fetched, "new item", "new items")
            << ", " << Counted(r.updated, "changed", "changed") << ", "
            << Counted(r.removed, "removed", "removed") << ", "
            << Counted(r.sent, "change sent", "changes sent") << "\n";
        // Problems make the status 1 even though the sync came to its end; notes are only
        // information and leave it alone.
        for (const auto& line : r.problems) {
          err << "qlmail: " << a.name << ": " << kind->Name() << ": " << OneLine(line) << "\n";
          status = 1;
        }
        for (const auto& line : r.notes)
          out << a.name << ": " << kind->Name() << ": " << OneLine(line) << "\n";
      } catch (const Error& e) {
        err << "qlmail: " << a.name << ": " << kind->Name() << ": " << OneLine(e.what()) << "\n";
        status = 1;
      }
    }
  }
  return status;
}

int AccountCommands::Follow(const std::string& profile, std::ostream& err) {
  platform::InstallTerminationFlag();
  // One follower per state folder and profile: a second one leaves the first to it.
  std::string lock_path = platform::QuilloraHome() + "/pim";
  platform::CreateFolderPath(lock_path);
  lock_path += "/" + profile + ".follow.lock";
  // Does not wait for the lock, and holds it until this method returns. Finding it taken is no
  // error: the accounts are being followed, so the status is 0.
  platform::FileLock lock(lock_path, platform::FileLock::Wait::kNever);
  if (!lock.locked()) {
    err << "qlmail: the accounts are followed already by another qlmail sync --follow\n";
    return 0;
  }
  auto report = [&err](const std::string& line) {
    std::lock_guard guard(report_mutex);
    err << "qlmail sync: " << OneLine(line) << std::endl;
  };
  // The accounts are looked at again now and then: one added, changed or removed restarts the
  // threads with the new list.
  auto signature = [](const std::vector<Account>& accounts) {
    // Ends each field and each account with a separator byte, so text moving between fields shows
    // as a change: without them, "ab" and "c" would read the same as "a" and "bc".
    std::string s;
    for (const auto& a : accounts) {
      for (const std::string* f :
           {&a.name, &a.user, &a.imap, &a.smtp, &a.maildir, &a.caldav, &a.carddav, &a.pin})
        s += *f + '\x1f';
      s += '\x1e';
    }
    return s;
  };
  // A token holds the start as well as the process number, so a later process given the same
  // number is not taken for the parent. Without --parent it is empty and ended looks at the
  // termination flag alone.
  const std::string parent = parent_ > 0 ? platform::ProcessToken(parent_) : "";
  auto ended = [&] {
    return platform::TerminationRequested() ||
           (!parent.empty() && !platform::ProcessRunning(parent));
  };
  while (!ended()) {
    std::vector<Account> accounts = LoadAccounts();
    std::string seen = signature(accounts);
    // New for each round, as a stopped one belongs to the threads of the round before. The threads
    // refer to it, so they must be joined before it goes out of scope.
    FollowStop stop;
    std::vector<std::thread> threads;
    for (const auto& a : accounts) {
      for (AccountKind* kind : AccountKinds()) {
        if (!kind->Serves(a)) continue;
        // The kind's pointer, the account and report are copied because the loop variables change;
        // profile and stop are references, valid until the join below.
        threads.emplace_back([kind, a, &profile, &stop, report] {
          // An exception leaving a thread's function would end the whole process, so it is
          // reported here and only this thread finishes.
          try {
            kind->Follow(profile, a, stop, [&](const std::string& line) {
              report(a.name + ": " + kind->Name() + ": " + line);
            });
          } catch (const std::exception& e) {
            report(a.name + ": " + kind->Name() + ": " + e.what());
          }
        });
      }
    }
    // The short sleep lets a signal or the parent's end be noticed within about 0.2 seconds, while
    // the accounts are read again only after some 25 sleeps, about 5 seconds.
    double since_look = 0;
    while (!ended()) {
      // Real time: the servers' clocks do not follow the program clock.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      since_look += 0.2;
      if (since_look < 5) continue;
      since_look = 0;
      // Leaves the inner loop only; once the threads are joined, the outer loop loads the accounts
      // and starts again.
      if (signature(LoadAccounts()) != seen) break;
    }
    // Stop has to come before the joins, which would otherwise wait for threads that are still
    // following.
    stop.Stop();
    for (auto& t : threads) t.join();
  }
  return 0;
}

}  // namespace quillora::qlmail
