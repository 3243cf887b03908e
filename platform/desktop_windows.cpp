// Windows of this process on the X desktop, drawn with Xlib.
#include "platform/desktop_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

namespace quillora::platform {

// Keeps one X connection and a map from names to open windows, each with the text last given for
// it. Connect opens the display and installs the error handlers; Show creates or updates a window;
// Wait reads the event queue, redraws exposed windows and turns key presses and close requests
// into events. The caller has to keep calling Wait, since opening a window draws nothing: its text
// appears when the Expose is handled there. Losing the display clears connected, which Show,
// Remove, Wait and the destructor check before they call Xlib.
struct DesktopWindows::State {
  Display* display = nullptr;
  bool connected = true;
  Atom delete_window = None;
  Atom wm_pid = None;
  Atom net_wm_name = None;
  Atom utf8 = None;
  struct Shown {
    Window window = None;
    std::string title;
    std::vector<std::string> lines;
  };
  std::map<std::string, Shown> windows;  // by name
};

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 200;
constexpr int kLineHeight = 16;

// Errors of single requests (a window the user closed a moment ago) are not fatal here; the
// next pass draws what is left.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// A lost display ends the connection, not the program.
int IgnoreIoError(Display*) { return 0; }
// Xlib calls this where it would otherwise exit the process after an I/O error; the cleared flag
// keeps later calls off the dead connection.
void NoteIoExit(Display*, void* state) {
  static_cast<DesktopWindows::State*>(state)->connected = false;
}

void Draw(DesktopWindows::State& s, const DesktopWindows::State::Shown& shown) {
  GC gc = DefaultGC(s.display, DefaultScreen(s.display));
  XClearWindow(s.display, shown.window);
  // y is the text baseline: the title sits at 16 and line n at 16 + 16n, so the eleventh line is
  // at 192 and a twelfth, at 208, falls below the initial height of 200.
  int y = kLineHeight;
  XDrawString(s.display, shown.window, gc, 8, y, shown.title.data(),
              static_cast<int>(shown.title.size()));
  for (const std::string& line : shown.lines) {
    y += kLineHeight;
    XDrawString(s.display, shown.window, gc, 8, y, line.data(), static_cast<int>(line.size()));
  }
}

void SetTitle(DesktopWindows::State& s, Window window, const std::string& title) {
  XStoreName(s.display, window, title.c_str());
  // XStoreName sets the older WM_NAME; this property carries the same bytes marked as UTF-8, with
  // the length counted in bytes.
  XChangeProperty(s.display, window, s.net_wm_name, s.utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
}

// A key press as xdotool writes it: the modifiers held that the key's symbol does not already
// carry, then the symbol's name.
std::string KeyName(XKeyEvent& event) {
  char text[16];
  KeySym symbol = NoSymbol;
  XLookupString(&event, text, sizeof text, &symbol, nullptr);
  // Pressing Ctrl alone gives no name; the s that follows gives ctrl+s, with Ctrl read from that
  // event's state.
  if (symbol == NoSymbol || IsModifierKey(symbol)) return "";
  const char* name = XKeysymToString(symbol);
  if (!name) return "";
  std::string key;
  if (event.state & ControlMask) key += "ctrl+";
  if (event.state & Mod1Mask) key += "alt+";
  // Shift is named only where it did not change the symbol ("shift+Return"; "A", not "shift+A").
  if ((event.state & ShiftMask) && symbol == XLookupKeysym(&event, 0)) key += "shift+";
  return key + name;
}

}  // namespace

DesktopWindows::DesktopWindows(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<DesktopWindows> DesktopWindows::Connect(std::string& error) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    error = "no X display (DISPLAY is not set)";
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->display = XOpenDisplay(name);
  if (!state->display) {
    error = "cannot open the X display " + std::string(name);
    return nullptr;
  }
  // This handler and the next are process-wide, while the exit handler belongs to this display
  // alone.
  XSetErrorHandler(IgnoreError);
  XSetIOErrorHandler(IgnoreIoError);
  // The handler keeps a raw pointer to the State; moving the unique_ptr into the new object leaves
  // that address unchanged.
  XSetIOErrorExitHandler(state->display, NoteIoExit, state.get());
  state->delete_window = XInternAtom(state->display, "WM_DELETE_WINDOW", False);
  state->wm_pid = XInternAtom(state->display, "_NET_WM_PID", False);
  state->net_wm_name = XInternAtom(state->display, "_NET_WM_NAME", False);
  state->utf8 = XInternAtom(state->display, "UTF8_STRING", False);
  return std::unique_ptr<DesktopWindows>(new DesktopWindows(std::move(state)));
}

DesktopWindows::~DesktopWindows() {
  if (state_->connected) {
    for (auto& [name, shown] : state_->windows) XDestroyWindow(state_->display, shown.window);
    XCloseDisplay(state_->display);
  }
}

bool DesktopWindows::Connected() const { return state_->connected; }

void DesktopWindows::Show(const std::string& name, const std::string& title,
                          const std::vector<std::string>& lines) {
  State& s = *state_;
  if (!s.connected) return;
  auto found = s.windows.find(name);
  if (found == s.windows.end()) {
    int screen = DefaultScreen(s.display);
    Window window =
        XCreateSimpleWindow(s.display, RootWindow(s.display, screen), 0, 0, kWidth, kHeight, 1,
                            BlackPixel(s.display, screen), WhitePixel(s.display, screen));
    // The hint's fields are non-const pointers, hence the local copies; they need to last only
    // until XSetClassHint has sent them.
    XClassHint hint;
    std::string instance = name;
    std::string klass = kDesktopWindowClass;
    hint.res_name = instance.data();
    hint.res_class = klass.data();
    XSetClassHint(s.display, window, &hint);
    // Xlib reads format 32 data as an array of C long, even where long has 64 bits, so the id must
    // not be passed as an int.
    long pid = getpid();
    XChangeProperty(s.display, window, s.wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // With this protocol set, a window manager asks for the closing with a ClientMessage, which
    // Wait reports, instead of cutting the connection.
    XSetWMProtocols(s.display, window, &s.delete_window, 1);
    // Events are selected before the window is mapped, so that its first Expose is not missed.
    XSelectInput(s.display, window, ExposureMask | KeyPressMask | StructureNotifyMask);
    SetTitle(s, window, title);
    XMapWindow(s.display, window);
    found = s.windows.emplace(name, State::Shown{window, title, lines}).first;
  } else if (found->second.title != title || found->second.lines != lines) {
    if (found->second.title != title) SetTitle(s, found->second.window, title);
    found->second.title = title;
    found->second.lines = lines;
    // New text causes no Expose by itself, so the update is drawn here.
    Draw(s, found->second);
  }
  XFlush(s.display);
}

void DesktopWindows::Remove(const std::string& name) {
  State& s = *state_;
  auto found = s.windows.find(name);
  if (found == s.windows.end()) return;
  // Without a connection the entry is still erased, so Names stops listing it.
  if (s.connected) {
    XDestroyWindow(s.display, found->second.window);
    XFlush(s.display);
  }
  s.windows.erase(found);
}

std::vector<std::string> DesktopWindows::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, shown] : state_->windows) names.push_back(name);
  return names;
}

std::vector<DesktopWindows::Event> DesktopWindows::Wait(int timeout_ms) {
  State& s = *state_;
  std::vector<Event> events;
  if (!s.connected) return events;
  // XPending also counts events already read from the socket; poll cannot see those and would
  // sleep while they wait.
  if (XPending(s.display) == 0) {
    pollfd pfd{ConnectionNumber(s.display), POLLIN, 0};
    while (poll(&pfd, 1, timeout_ms) < 0 && errno == EINTR) {
    }
  }
  // The flag is tested before each XPending, because reading events may itself reveal that the
  // display has gone.
  while (s.connected && XPending(s.display) > 0) {
    XEvent event;
    XNextEvent(s.display, &event);
    const std::string* name = nullptr;
    for (const auto& [n, shown] : s.windows) {
      if (shown.window == event.xany.window) name = &n;
    }
    // Events can still arrive for a window that Remove has dropped; they are skipped.
    if (!name) continue;
    // One exposure may come as several events counting down to 0; since Draw repaints the whole
    // window, the last one is enough.
    if (event.type == Expose && event.xexpose.count == 0) {
      Draw(s, s.windows[*name]);
    } else if (event.type == KeyPress) {
      std::string key = KeyName(event.xkey);
      if (!key.empty()) events.push_back({Event::kKey, *name, key});
    } else if (event.type == ClientMessage &&
               static_cast<Atom>(event.xclient.data.l[0]) == s.delete_window) {
      events.push_back({Event::kClosed, *name, ""});
    }
  }
  return events;
}

}  // namespace quillora::platform
