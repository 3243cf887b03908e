// What the files of the client's windows module share; not for use outside client_windows/.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "client_windows/client_windows.h"

namespace quillora::client_windows {

// ---- Texts from mail, made safe to show (shown_text.cpp) ------------------------------------

/// A text of one line as a label or a list shows it: valid UTF-8, control characters and line
/// breaks as blanks, the marks that would turn the text around the ones beside it (bidi
/// embeddings, overrides and isolates) left out, and at most max_chars characters ("…" then).
std::string OneLineText(std::string_view text, size_t max_chars = 300);
/// A body as a text view shows it: valid UTF-8, line breaks and tabs kept, other control
/// characters and the bidi overrides left out.
std::string BodyText(std::string_view text);
/// A list of recipients as a header shows it: the first names, then "and N more".
std::string RecipientsText(std::string_view names, size_t max_chars = 600);
/// A value as a list or form shows it: dates in the short date and time, numbers plainly.
std::string ValueText(const Value& value, bool date_only = false);

// ---- The client and its windows (desktop.cpp) -----------------------------------------------

class ClientWindow;

/// The module's state for one run: the host, and every window shown, by desktop name.
class Desktop {
 public:
  explicit Desktop(Host& host) : host_(host) {}
  Host& host() { return host_; }
  pim::Application& app() { return host_.App(); }
  pim::NameSpace& ns();

  /// Follows the client: opens a desktop window for each of its windows not shown yet, closes
  /// those it no longer has, and lets each shown one follow its own.
  void Sync();
  /// Opens an item's window, or brings its open one to the front.
  void OpenItem(const pim::ItemPtr& item);
  /// Opens a window on a new item of a type, as the person asked from a menu.
  void NewItem(int item_type);
  /// Runs an action of the person's; an error is shown in a message box over parent.
  void Act(GtkWindow* parent, const std::function<void()>& action);
  /// Submits the Outbox a moment later (after the window that sent has closed).
  void SendSoon();
  /// Asks that the client's windows be drawn again at the next pass.
  void Forget(const std::string& name);

 private:
  Host& host_;
  pim::NameSpacePtr ns_;
  std::map<std::string, std::unique_ptr<ClientWindow>> windows_;
  std::set<std::string> failed_;  // windows that could not be drawn, told once
  std::string last_problem_;      // why the client's windows could not be read, told once
  bool send_queued_ = false;
};

/// One desktop window of a client window: its toplevel carries the client's name for it
/// (the instance of its class, for those who find it by process and name) and its title.
class ClientWindow {
 public:
  ClientWindow(Desktop& desktop, std::string name);
  virtual ~ClientWindow();
  ClientWindow(const ClientWindow&) = delete;
  ClientWindow& operator=(const ClientWindow&) = delete;
  /// Follows the client's window; false once it has closed there.
  virtual bool Follow() = 0;
  /// The person asked to close the window (its close box, Close, Escape).
  virtual void CloseAsked() = 0;
  /// The client's window came to the front on the desktop.
  virtual void Activated() = 0;
  GtkWindow* window() { return GTK_WINDOW(window_); }
  void SetTitle(const std::string& title);
  /// A key typed into the window, in xdotool's form.
  void Typed(const std::string& key);
  const std::string& name() const { return name_; }
  const std::string& title() const { return title_; }

 protected:
  Desktop& desktop_;
  GtkWidget* window_ = nullptr;
  GtkAccelGroup* keys_ = nullptr;

 private:
  std::string name_;
  std::string title_;
};

/// Calls when_drawn once, after the widget's first drawing with content: for the figures
/// QUILLORA_DESKTOP_TIMES asks for.
void AfterFirstDraw(GtkWidget* widget, std::function<void()> when_drawn);
/// Appends "kind, a tab, title, a tab, milliseconds since started" to the file that
/// QUILLORA_DESKTOP_TIMES names (nothing when it is not set): how long a window took from
/// being asked for to its first screen.
void NoteFirstScreen(const char* kind, const std::string& title, gint64 started_us);

std::unique_ptr<ClientWindow> MakeExplorerWindow(Desktop& desktop, pim::ExplorerPtr explorer);
std::unique_ptr<ClientWindow> MakeInspectorWindow(Desktop& desktop, pim::InspectorPtr inspector);

// ---- Helpers for the windows' widgets (widgets.cpp) -------------------------------------------

/// Gives a widget the accessible name a screen reader says (and tests find it by).
void Name(GtkWidget* widget, const char* name);
/// A menu item with its key ("<Control>r", "" for none), calling action when chosen.
GtkWidget* MenuItem(GtkWidget* menu, GtkAccelGroup* keys, const char* label, const char* key,
                    std::function<void()> action);
/// A menu of the menu bar.
GtkWidget* Menu(GtkWidget* bar, const char* label);
/// A button calling action when clicked.
GtkWidget* Button(const char* label, std::function<void()> action);
/// Asks a question with the buttons given (label and response id each); gives the response.
int Ask(GtkWindow* parent, const std::string& text,
        const std::vector<std::pair<const char*, int>>& buttons);
/// Shows a message with an OK button.
void Tell(GtkWindow* parent, const std::string& text, bool error = false);
/// Lets the person choose a folder of the client; nullptr when cancelled.
pim::FolderPtr ChooseFolder(GtkWindow* parent, pim::NameSpace& ns, const char* title);
/// Calls function on a signal of an object for as long as the object lives.
void On(gpointer object, const char* signal, std::function<void()> function);

// ---- The list of a folder's items (item_list_model.cpp) ---------------------------------------

/// A tree model over an item list: its rows are read from the list when the view draws them.
/// Column 0 is the row's text columns joined by nothing but is not used; the view's cells are
/// filled by ItemListCell.
GtkTreeModel* MakeItemListModel(std::unique_ptr<pim::ItemList> list);
/// The list behind a model MakeItemListModel made.
pim::ItemList& ItemListOf(GtkTreeModel* model);
/// The row of an iterator of that model.
long ItemListPosition(GtkTreeIter* iter);

}  // namespace quillora::client_windows
