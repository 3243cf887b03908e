// The client's windows followed on the desktop: one pass every few tenths of a second reads the
// client's open windows from its store (where every program of the client opens and closes
// them) and opens, closes and updates the desktop's windows to match. What the person does in
// them goes to the client through its object model, so a watching assistant sees it as it sees
// a script's doing.
#include <cstdio>
#include <cstring>
#include <set>

#include "client_windows/windows_internal.h"

namespace quillora::client_windows {
namespace {

constexpr guint kPassMs = 150;

// A key press as xdotool names it: the modifiers held that the key's symbol does not carry
// already, then the symbol's name.
std::string KeyName(GdkEventKey* event) {
  if (event->is_modifier) return "";
  const char* name = gdk_keyval_name(event->keyval);
  if (!name) return "";
  std::string key;
  if (event->state & GDK_CONTROL_MASK) key += "ctrl+";
  if (event->state & GDK_MOD1_MASK) key += "alt+";
  // Shift is named only where it did not change the symbol ("shift+Return"; "A", not "shift+A").
  if (event->state & GDK_SHIFT_MASK) {
    guint lower = 0, upper = 0;
    gdk_keyval_convert_case(event->keyval, &lower, &upper);
    if (lower == upper) key += "shift+";
  }
  return key + name;
}

gboolean KeyPressed(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* window = static_cast<ClientWindow*>(data);
  std::string key = KeyName(event);
  if (!key.empty()) window->Typed(key);
  return FALSE;  // and the window handles it as usual
}

gboolean DeleteAsked(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ClientWindow*>(data)->CloseAsked();
  return TRUE;  // the window goes when the client's window has closed
}

gboolean FocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ClientWindow*>(data)->Activated();
  return FALSE;
}

}  // namespace

ClientWindow::ClientWindow(Desktop& desktop, std::string name)
    : desktop_(desktop), name_(std::move(name)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The name goes into the instance part of the window's class, before the window is made on
  // the display: those who type into it find it by this process and this name.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(GTK_WINDOW(window_), name_.c_str(), "Quillora");
  G_GNUC_END_IGNORE_DEPRECATIONS
  keys_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), keys_);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(KeyPressed), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(DeleteAsked), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(FocusIn), this);
}

ClientWindow::~ClientWindow() {
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  g_object_unref(keys_);
}

void ClientWindow::SetTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  gtk_window_set_title(GTK_WINDOW(window_), OneLineText(title, 200).c_str());
}

void ClientWindow::Typed(const std::string& key) { desktop_.host().KeyTyped(name_, title_, key); }

void AfterFirstDraw(GtkWidget* widget, std::function<void()> when_drawn) {
  if (!g_getenv("QUILLORA_DESKTOP_TIMES")) return;
  auto* call = new std::function<void()>(std::move(when_drawn));
  g_signal_connect_data(
      widget, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t*, gpointer data) -> gboolean {
        auto* function = static_cast<std::function<void()>*>(data);
        if (*function) {
          (*function)();
          *function = nullptr;
        }
        (void)w;
        return FALSE;
      }),
      call, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      G_CONNECT_AFTER);
}

void NoteFirstScreen(const char* kind, const std::string& title, gint64 started_us) {
  const char* file = g_getenv("QUILLORA_DESKTOP_TIMES");
  if (!file || !*file) return;
  double ms = static_cast<double>(g_get_monotonic_time() - started_us) / 1000.0;
  if (FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%s\t%s\t%.3f\n", kind, OneLineText(title, 200).c_str(), ms);
    std::fclose(out);
  }
}

pim::NameSpace& Desktop::ns() {
  if (!ns_) ns_ = app().GetNamespace("MAPI");
  return *ns_;
}

void Desktop::Sync() {
  // A question on screen runs a loop of its own; the windows are followed again after it.
  if (g_main_depth() > 1) return;
  if (host_.EndRequested()) {
    gtk_main_quit();
    return;
  }
  std::set<std::string> open;
  std::vector<pim::ExplorerPtr> explorers;
  std::vector<pim::InspectorPtr> inspectors;
  try {
    explorers = app().Explorers();
    inspectors = app().Inspectors();
    for (const auto& explorer : explorers) open.insert(explorer->DesktopName());
    for (const auto& inspector : inspectors) open.insert(inspector->DesktopName());
  } catch (const std::exception& e) {
    // The store is busy or a window went away while it was read: the next pass sees it.
    if (last_problem_ != e.what()) {
      last_problem_ = e.what();
      g_warning("cannot read the client's windows: %s", e.what());
    }
    return;
  }
  last_problem_.clear();
  // A window that cannot be drawn now is tried again at the next pass; the others are drawn.
  auto make = [&](const std::string& name,
                  const std::function<std::unique_ptr<ClientWindow>()>& f) {
    if (name.empty() || windows_.count(name)) return;
    try {
      windows_[name] = f();
    } catch (const std::exception& e) {
      if (failed_.insert(name).second) g_warning("cannot show %s: %s", name.c_str(), e.what());
    }
  };
  for (const auto& explorer : explorers) {
    make(explorer->DesktopName(), [&] { return MakeExplorerWindow(*this, explorer); });
  }
  for (const auto& inspector : inspectors) {
    make(inspector->DesktopName(), [&] { return MakeInspectorWindow(*this, inspector); });
  }
  for (auto it = windows_.begin(); it != windows_.end();) {
    bool keep = open.count(it->first) > 0;
    if (keep) {
      try {
        keep = it->second->Follow();
      } catch (const std::exception&) {
        // Read again at the next pass.
      }
    }
    it = keep ? std::next(it) : windows_.erase(it);
  }
}

void Desktop::OpenItem(const pim::ItemPtr& item) {
  if (!item) return;
  std::string id = item->EntryID();
  // A window that shows the item already comes to the front.
  if (!id.empty()) {
    for (const auto& inspector : app().Inspectors()) {
      pim::ItemPtr shown = inspector->CurrentItem();
      if (shown && shown->EntryID() == id) {
        auto found = windows_.find(inspector->DesktopName());
        if (found != windows_.end()) gtk_window_present(found->second->window());
        inspector->Display();
        return;
      }
    }
  }
  item->Display();
  Sync();
}

void Desktop::NewItem(int item_type) {
  app().CreateItem(item_type)->Display();
  Sync();
}

void Desktop::Act(GtkWindow* parent, const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    Tell(parent, e.what(), true);
  }
}

void Desktop::SendSoon() {
  if (send_queued_) return;
  send_queued_ = true;
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* desktop = static_cast<Desktop*>(data);
        desktop->send_queued_ = false;
        std::string failed = desktop->host().SendOutbox();
        if (!failed.empty()) Tell(nullptr, "Some mail could not be sent: " + failed, true);
        return G_SOURCE_REMOVE;
      },
      this);
}

void Desktop::Forget(const std::string& name) { windows_.erase(name); }

namespace {

int Run(Host* host, char* error, std::size_t size) noexcept {
  auto fail = [&](const std::string& why) {
    if (size > 0) {
      std::strncpy(error, why.c_str(), size - 1);
      error[size - 1] = '\0';
    }
    return 1;
  };
  try {
    gdk_set_allowed_backends("x11");
    // Keys another program sends to one window (xdotool's --window) come as core events; the
    // input extension's events would leave them out.
    g_setenv("GDK_CORE_DEVICE_EVENTS", "1", TRUE);
    // The class every window of this process carries besides its own name; the client's
    // windows carry their desktop names as instances, set on each.
    g_set_prgname("quillora-client");
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return fail(display && *display ? "cannot open the X display " + std::string(display)
                                      : std::string("no X display (DISPLAY is not set)"));
    }
    g_set_application_name("Quillora Mail");
    Desktop desktop(*host);
    desktop.Sync();
    guint timer = g_timeout_add(
        kPassMs,
        [](gpointer data) -> gboolean {
          static_cast<Desktop*>(data)->Sync();
          return G_SOURCE_CONTINUE;
        },
        &desktop);
    // A display that goes away ends the run, not the program.
    GdkDisplay* display = gdk_display_get_default();
    g_signal_connect(display, "closed",
                     G_CALLBACK(+[](GdkDisplay*, gboolean, gpointer) { gtk_main_quit(); }),
                     nullptr);
    gtk_main();
    g_source_remove(timer);
    return 0;
  } catch (const std::exception& e) {
    return fail(std::string("the client's windows stopped: ") + e.what());
  } catch (...) {
    return fail("the client's windows stopped");
  }
}

const Api kApi = {kVersion, Run};

}  // namespace
}  // namespace quillora::client_windows

extern "C" __attribute__((visibility("default"))) const quillora::client_windows::Api*
QuilloraClientWindows() noexcept {
  return &quillora::client_windows::kApi;
}
