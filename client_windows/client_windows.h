// The client's windows on the desktop, as a module loaded by `qlmail desktop` when it runs: what
// the module needs from the program that loads it, and its one entry point.
//
// The module draws the client's explorers and inspectors (the store's window rows) with GTK and
// acts on the client only through the object model (pim/outlook_model.h) and this host, so it
// links neither the store nor SQLite: the program that loads it holds the one copy. It runs in
// qlmail, which shares the C++ runtime with it; the object model's errors reach it as
// exceptions derived from std::exception.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "pim/item_list.h"
#include "pim/outlook_model.h"

namespace quillora::client_windows {

/// The module's file name in each folder searched for modules.
inline constexpr const char* kModuleFile = "libquillora_clientwindows.so";
/// The version of the table below; a module of another version is refused.
inline constexpr int kVersion = 1;

/// What the program that loads the module gives it.
class Host {
 public:
  virtual ~Host() = default;
  /// The client, logged on.
  virtual pim::Application& App() = 0;
  /// A folder's list (pim::OpenItemList).
  virtual std::unique_ptr<pim::ItemList> OpenItemList(const pim::FolderPtr& folder,
                                                      const pim::ItemListOptions& options) = 0;
  virtual long UnreadCount(const pim::FolderPtr& folder) = 0;
  /// The title of an item's window (as its inspector's Caption gives it).
  virtual std::string Caption(pim::Item& item) = 0;
  /// Submits the Outbox as the client's transport is set; "" when every mail went (or the
  /// transport only files them), else one line per mail that did not.
  virtual std::string SendOutbox() = 0;
  /// Opens a file with the program the desktop associates with it; false when it could not.
  virtual bool OpenDocument(const std::string& host_path) = 0;
  /// Asks the watching assistant to show its program-group menu, as a click on the persona does.
  virtual void ShowProgramMenu() = 0;
  /// A folder of this run's own for files opened from mail (made on first use).
  virtual std::string ScratchFolder() = 0;
  /// Called for each key typed into one of the windows: its desktop name, title and the key in
  /// xdotool's form ("a", "ctrl+s", "Return").
  virtual void KeyTyped(const std::string& window, const std::string& title,
                        const std::string& key) = 0;
  /// True once the program has been asked to end (a termination signal).
  virtual bool EndRequested() = 0;
};

struct Api {
  int version;
  /// Shows the client's windows until EndRequested or the display goes. 0 at its end; 1 with a
  /// line in error (up to size bytes, NUL-terminated) when there is no display to draw on.
  int (*run)(Host* host, char* error, std::size_t size) noexcept;
};

}  // namespace quillora::client_windows

extern "C" const quillora::client_windows::Api* QuilloraClientWindows() noexcept;
