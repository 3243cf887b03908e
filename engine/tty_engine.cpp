// The terminal engine: the persona drawn in the terminal with ncurses, answered by a person.
//
// The window is a box: a small face that follows Expression (1 normal, 2 happy, 3 sad,
// 4 surprised, 5 thinking, 6 asking; any other number is normal; Wink closes one eye), the
// title, the message ("|" breaks a line, long lines wrap), the list (marked entries with "*",
// the cursor on the preselected entry), the input field (styles 1 and 2 one line, 9 several
// lines; read-only fields cannot be changed), the phone-message form, and the buttons (the
// default one in angle brackets). Keys: arrows move in the list, Tab and Shift-Tab move between
// list, field and buttons, Enter presses the focused button (the default one from the list or
// a one-line field), o/c/y/n press OK/Cancel/Yes/No outside the field, Escape (or q outside the
// field) ends the script. In a field, Left, Right, Home and End move the cursor, Backspace and
// Delete remove the character before and under it. When the terminal is short, the list gives up
// rows first and then the message, so that the buttons and the key help stay on the screen. A
// step with no message, list, field or buttons draws no window. A window without buttons stays Wait
// seconds (Enter closes it early) and its text stays on the screen until the next window. While
// Resident and idle, "l" or Enter is a left click, "r" a right click and "q" ends the program as
// Ctrl-C does; the idle screen also shows the host's note (the mode it watches in, what is
// missing).
#include <curses.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/secretary_base.h"
#include "engine/terminal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace quillora::engine {
namespace {

// Failed key reads in a row after which the terminal is taken as gone.
constexpr int kMostKeyErrors = 25;

constexpr int kEscape = 27;

size_t Width(std::string_view text) { return CharCount(text); }
size_t BytesFor(std::string_view text, size_t chars) { return BytesForChars(text, chars); }
std::vector<std::string> Wrap(std::string_view text, size_t width, std::string_view breaks) {
  return WrapLines(text, width, breaks);
}

std::vector<std::string> Face(int expression, bool wink) {
  std::string eyes = "o o", mouth = "-";
  switch (expression) {
    case 2:
      eyes = "^ ^", mouth = "v";
      break;
    case 3:
      eyes = "; ;", mouth = "n";
      break;
    case 4:
      eyes = "O O", mouth = "o";
      break;
    case 5:
      eyes = "o -", mouth = "~";
      break;
    case 6:
      eyes = "o o", mouth = "?";
      break;
    default:
      break;
  }
  if (wink) eyes[2] = '-';
  return {" .---. ", "( " + eyes + " )", " \\ " + mouth + " / ", "  '-'  "};
}

std::string ButtonLabel(int reply) {
  switch (reply) {
    case kReplyOk:
      return "OK";
    case kReplyCancel:
      return "Cancel";
    case kReplyYes:
      return "Yes";
    case kReplyNo:
      return "No";
    default:
      return "";
  }
}

enum class Focus { kList, kInput, kButtons };

struct Line {
  std::string text;
  attr_t attr = A_NORMAL;
  int indent = 2;
};

class TtyEngine final : public SecretaryBase {
 public:
  static std::unique_ptr<TtyEngine> Open() {
    if (!SpareScreens().empty()) {
      Kept kept = SpareScreens().back();
      SpareScreens().pop_back();
      return std::unique_ptr<TtyEngine>(new TtyEngine(kept.screen, kept.in, kept.out));
    }
    std::optional<TerminalScreen> terminal = OpenTerminalScreen();
    if (!terminal) return nullptr;
    // Where the terminal reports mice, a click on the idle persona counts as a click.
    mousemask(BUTTON1_CLICKED | BUTTON1_PRESSED | BUTTON3_CLICKED | BUTTON3_PRESSED, nullptr);
    mouseinterval(0);
    set_escdelay(50);
    curs_set(0);
    endwin();  // the screen is taken only when the first window is drawn
    return std::unique_ptr<TtyEngine>(new TtyEngine(terminal->screen, terminal->in, terminal->out));
  }

  ~TtyEngine() override {
    // The screen is kept for the next engine rather than deleted: ncurses's delscreen frees the
    // windows of every screen, so another engine still drawing (the installer makes two and
    // lets the first go) would crash at its next refresh.
    SCREEN* previous = set_term(screen_);
    endwin();
    SpareScreens().push_back({screen_, in_, out_});
    if (previous && previous != screen_) set_term(previous);
  }

 protected:
  Answer Present(const View& view) override {
    Take();
    PlaySound(view);
    Answer answer;
    answer.reply = kReplyNone;
    answer.input_text = view.input_text;
    answer.call_notes = view.form_fields.notes;
    answer.call_status = view.form_fields.status;

    State s;
    s.view = &view;
    if (view.form) {
      s.entries.assign(std::begin(kCallStatusNames), std::end(kCallStatusNames));
      s.marked.assign(s.entries.size(), false);
      s.cursor =
          view.form_fields.status >= 0 && view.form_fields.status < 3 ? view.form_fields.status : 0;
      s.input = view.form_fields.notes;
      s.caret = s.input.size();
      s.editable = true;
      s.multiline = false;
    } else {
      s.entries = view.entries;
      s.marked = view.marked;
      s.cursor = view.preselected >= 0 ? view.preselected : 0;
      s.input = view.input_text;
      s.caret = s.input.size();
      s.has_input = view.has_input_field;
      s.editable = view.has_input_field && !view.read_only;
      s.multiline = view.input_style == 9;
    }
    if (view.form) s.has_input = true;
    s.replies = ButtonReplies(view.buttons);
    s.button = 0;
    for (size_t i = 0; i < s.replies.size(); ++i) {
      if (s.replies[i] == view.default_reply) s.button = static_cast<int>(i);
    }
    s.focus = !s.entries.empty() ? Focus::kList : s.editable ? Focus::kInput : Focus::kButtons;

    // Nothing to show: no window is drawn (the idle persona stays as it was).
    if (view.message.empty() && s.entries.empty() && !s.has_input && s.replies.empty()) {
      return answer;
    }
    if (!view.WaitsForAnswer()) {
      Draw(s, false);
      WaitAWhile(view.wait, answer);
      return answer;
    }
    int errors = 0;
    for (;;) {
      Draw(s, false);
      int key = getch();
      // Waiting for a key only fails when the terminal has gone away (hung up) or the program
      // is asked to end; nobody can answer then, so the window closes as Escape closes it,
      // rather than asking the dead terminal again and again.
      if (key == ERR || platform::TerminationRequested()) {
        if (platform::TerminationRequested() || ++errors >= kMostKeyErrors) {
          answer.end_script = true;
          answer.reply = kReplyCancel;
          break;
        }
        napms(20);
        continue;
      }
      errors = 0;
      if (key == KEY_RESIZE) continue;
      answer.answered = true;  // a key from the terminal: someone is there
      bool in_field = s.focus == Focus::kInput && s.editable;
      if (key == kEscape || (!in_field && (key == 'q' || key == 'Q'))) {
        answer.end_script = true;
        answer.reply = kReplyCancel;
        break;
      }
      if (key == '\t' || key == KEY_BTAB) {
        Move(s, key == '\t' ? 1 : -1);
        continue;
      }
      if (key == KEY_UP || key == KEY_DOWN || key == KEY_PPAGE || key == KEY_NPAGE) {
        int step = key == KEY_UP ? -1 : key == KEY_DOWN ? 1 : key == KEY_PPAGE ? -8 : 8;
        if (!s.entries.empty() && (s.focus == Focus::kList || !s.multiline)) {
          s.cursor = std::clamp(s.cursor + step, 0, static_cast<int>(s.entries.size()) - 1);
        } else if (s.multiline) {
          s.scroll = std::max(0, s.scroll + step);
        }
        continue;
      }
      if (in_field && EditKey(s, key)) continue;
      if (s.focus == Focus::kButtons && (key == KEY_LEFT || key == KEY_RIGHT) &&
          !s.replies.empty()) {
        int n = static_cast<int>(s.replies.size());
        s.button = (s.button + (key == KEY_RIGHT ? 1 : n - 1)) % n;
        continue;
      }
      if (key == '\r' || key == '\n' || key == KEY_ENTER) {
        if (in_field && s.multiline) {
          s.input.insert(s.caret++, 1, '\n');
          continue;
        }
        answer.reply = s.replies.empty()            ? kReplyNone
                       : s.focus == Focus::kButtons ? s.replies[s.button]
                                                    : view.default_reply;
        break;
      }
      if (in_field) {
        if (key >= 32 && key < 256) s.input.insert(s.caret++, 1, static_cast<char>(key));
        continue;
      }
      if (int reply = PressedButton(s, key); reply != kReplyNone) {
        answer.reply = reply;
        break;
      }
    }
    if (!s.entries.empty()) {
      if (view.form) {
        answer.call_status = s.cursor;
      } else {
        answer.choice_index = s.cursor;
      }
    }
    if (view.form) {
      answer.call_notes = s.input;
    } else if (s.editable) {
      answer.input_text = s.input;
    }
    // The answered window stays drawn, without focus, until the next one.
    s.focus = Focus::kButtons;
    s.replies.clear();
    Draw(s, false);
    return answer;
  }

  void Announce(const View& view) override {
    Take();
    PlaySound(view);
    State s;
    s.view = &view;
    s.entries = view.entries;
    s.marked = view.marked;
    s.cursor = view.preselected;
    s.input = view.input_text;
    s.has_input = view.has_input_field;
    s.multiline = view.input_style == 9;
    s.focus = Focus::kButtons;
    Draw(s, false);
  }

  void Conceal() override {
    if (!shown_) return;
    if (Resident()) {
      DrawIdle();
    } else {
      erase();
      refresh();
      endwin();
      shown_ = false;
    }
  }

  int PollClick() override {
    Take();
    if (!idle_drawn_) DrawIdle();
    nodelay(stdscr, TRUE);
    int key = getch();
    nodelay(stdscr, FALSE);
    if (key == 'l' || key == 'L' || key == '\r' || key == '\n' || key == KEY_ENTER) {
      return kReplyLeftClick;
    }
    if (key == 'r' || key == 'R') return kReplyRightClick;
    if (key == KEY_MOUSE) {
      MEVENT event;
      // The persona's face: the first rows of the screen, where DrawIdle puts it.
      if (getmouse(&event) == OK && event.y >= 1 && event.y <= 4 && event.x >= 2 && event.x <= 9) {
        if (event.bstate & (BUTTON1_CLICKED | BUTTON1_PRESSED)) return kReplyLeftClick;
        if (event.bstate & (BUTTON3_CLICKED | BUTTON3_PRESSED)) return kReplyRightClick;
      }
    }
    if (key == 'q' || key == 'Q') platform::RequestTermination();
    return kReplyNone;
  }

  void SetRightClickOffered(bool offered) override {
    right_click_offered_ = offered;
    idle_drawn_ = false;
  }

  void ShowStatus(std::string_view status) override {
    if (status.empty()) {
      Conceal();
      return;
    }
    Take();
    erase();
    auto face = Face(5, false);
    for (size_t i = 0; i < face.size(); ++i) mvaddstr(static_cast<int>(i) + 1, 2, face[i].c_str());
    int row = static_cast<int>(face.size()) + 2;
    size_t width = static_cast<size_t>(std::max(COLS - 4, 20));
    for (const auto& line : Wrap(OneLineText(status), width, "|")) {
      if (row >= LINES - 1) break;
      mvaddstr(row++, 2, line.c_str());
    }
    attron(A_DIM);
    mvaddstr(std::min(row + 1, LINES - 1), 2, "Ctrl-C ends");
    attroff(A_DIM);
    refresh();
    idle_drawn_ = false;
  }

  void SuspendScreen() override {
    if (!shown_) return;
    def_prog_mode();
    endwin();
  }

  void ResumeScreen() override {
    if (!shown_) return;
    reset_prog_mode();
    clearok(stdscr, TRUE);
    refresh();
  }

 private:
  struct Kept {
    SCREEN* screen;
    FILE* in;
    FILE* out;
  };
  // Screens of engines that were let go, for the next engine of this process.
  // Never destroyed: engines held in static storage are let go at the program's end too.
  static std::vector<Kept>& SpareScreens() {
    static auto* spare = new std::vector<Kept>;
    return *spare;
  }

  struct State {
    const View* view = nullptr;
    std::vector<std::string> entries;
    std::vector<bool> marked;
    int cursor = -1;
    std::string input;
    size_t caret = 0;  // byte offset of the cursor in input
    bool has_input = false, editable = false, multiline = false;
    std::vector<int> replies;
    int button = 0;
    Focus focus = Focus::kButtons;
    int scroll = 0;
  };

  TtyEngine(SCREEN* screen, FILE* in, FILE* out) : screen_(screen), in_(in), out_(out) {}

  // Takes the terminal for drawing (again, after Hide or a program that ran in it).
  void Take() {
    set_term(screen_);
    if (!shown_) {
      refresh();
      shown_ = true;
    }
  }

  void Move(State& s, int direction) {
    std::vector<Focus> order;
    if (!s.entries.empty()) order.push_back(Focus::kList);
    if (s.editable) order.push_back(Focus::kInput);
    for (size_t i = 0; i < s.replies.size(); ++i) order.push_back(Focus::kButtons);
    if (order.empty()) return;
    // Position of the current focus in the order (buttons count one place each).
    int at = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i] == s.focus) {
        at = static_cast<int>(i) + (s.focus == Focus::kButtons ? s.button : 0);
        break;
      }
    }
    int n = static_cast<int>(order.size());
    int next = (at + direction + n) % n;
    s.focus = order[next];
    if (s.focus == Focus::kButtons) {
      int first = static_cast<int>(order.size() - s.replies.size());
      s.button = next - first;
    }
  }

  // Moves the cursor or deletes in the field; false for keys that do neither.
  static bool EditKey(State& s, int key) {
    auto is_continuation = [&](size_t i) {
      return i < s.input.size() && (static_cast<unsigned char>(s.input[i]) & 0xc0) == 0x80;
    };
    auto previous = [&](size_t i) {
      if (i == 0) return i;
      --i;
      while (i > 0 && is_continuation(i)) --i;
      return i;
    };
    auto next = [&](size_t i) {
      if (i >= s.input.size()) return s.input.size();
      ++i;
      while (is_continuation(i)) ++i;
      return i;
    };
    switch (key) {
      case KEY_LEFT:
        s.caret = previous(s.caret);
        return true;
      case KEY_RIGHT:
        s.caret = next(s.caret);
        return true;
      case KEY_HOME: {
        size_t newline =
            !s.multiline || s.caret == 0 ? std::string::npos : s.input.rfind('\n', s.caret - 1);
        s.caret = newline == std::string::npos ? 0 : newline + 1;
        return true;
      }
      case KEY_END: {
        size_t end = s.multiline ? s.input.find('\n', s.caret) : std::string::npos;
        s.caret = end == std::string::npos ? s.input.size() : end;
        return true;
      }
      case KEY_DC:
        if (s.caret < s.input.size()) s.input.erase(s.caret, next(s.caret) - s.caret);
        return true;
      case KEY_BACKSPACE:
      case 127:
      case 8: {
        size_t from = previous(s.caret);
        s.input.erase(from, s.caret - from);
        s.caret = from;
        return true;
      }
      default:
        return false;
    }
  }

  static int PressedButton(const State& s, int key) {
    int wanted = kReplyNone;
    switch (key) {
      case 'o':
      case 'O':
        wanted = kReplyOk;
        break;
      case 'c':
      case 'C':
        wanted = kReplyCancel;
        break;
      case 'y':
      case 'Y':
        wanted = kReplyYes;
        break;
      case 'n':
      case 'N':
        wanted = kReplyNo;
        break;
      default:
        return kReplyNone;
    }
    for (int reply : s.replies) {
      if (reply == wanted) return reply;
    }
    return kReplyNone;
  }

  // Waits the window's seconds on the program clock; Enter closes it early, Escape ends the
  // script.
  void WaitAWhile(double seconds, Answer& answer) {
    if (seconds <= 0) return;
    double scale = platform::ClockScale();
    double end = platform::Now().serial + seconds / 86400.0;
    for (;;) {
      double left = (end - platform::Now().serial) * 86400.0;
      if (left <= 0) break;
      int ms = static_cast<int>(std::min(left / scale * 1000.0, 200.0));
      timeout(std::max(ms, 1));
      int key = getch();
      if (key == kEscape) {
        answer.end_script = true;
        answer.reply = kReplyCancel;
        break;
      }
      if (key == '\r' || key == '\n' || key == KEY_ENTER) break;
    }
    timeout(-1);
  }

  void PlaySound(const View& view) {
    if (view.alert) flash();
    if (view.sound.empty()) return;
    std::string file = platform::HostPath(view.sound);
    if (platform::FileExists(file)) {
      for (const char* player : {"paplay", "aplay"}) {
        if (!platform::FindProgram(player).empty()) {
          platform::StartProgram(player, {file});
          return;
        }
      }
    }
    beep();
  }

  void DrawIdle() {
    erase();
    auto face = Face(1, false);
    for (size_t i = 0; i < face.size(); ++i) mvaddstr(static_cast<int>(i) + 1, 2, face[i].c_str());
    int row = static_cast<int>(face.size()) + 2;
    mvaddstr(row++, 2, OneLineText(Name() + " is here.").c_str());
    size_t width = static_cast<size_t>(std::max(COLS - 4, 20));
    if (!IdleNote().empty()) {
      ++row;
      for (const auto& line : Wrap(IdleNote(), width, "|")) {
        if (row >= LINES - 2) break;
        mvaddstr(row++, 2, OneLineText(line).c_str());
      }
    }
    // The keys stand for the clicks the scripts speak of ("click me", "right-click me").
    attron(A_DIM);
    row = std::min(row + 1, LINES - 2);
    for (const auto& line :
         Wrap(std::string("l or Enter: click me   ") +
                  (right_click_offered_ ? "r: right-click me   " : "") +
                  "q: quit (Ctrl-C also ends)|In lists, > is the entry Enter takes and * a "
                  "suggested one.",
              width, "|")) {
      if (row >= LINES) break;
      mvaddstr(row++, 2, line.c_str());
    }
    attroff(A_DIM);
    refresh();
    idle_drawn_ = true;
  }

  void Draw(const State& s, bool) {
    idle_drawn_ = false;
    const View& view = *s.view;
    int width = std::max(30, std::min(COLS - 2, 78));
    int inner = width - 4;
    std::vector<Line> lines;  // the face, the title, the message and the form
    auto face = Face(view.expression, view.wink);
    // The icon is the persona's picture to pick, not a text for the person.
    std::string heading = view.title.empty() ? Name() : view.title;
    // On a short terminal the face takes one row beside the title, so that the list keeps room.
    const bool short_screen = LINES < 20;
    if (short_screen) face = {face[1]};
    for (size_t i = 0; i < face.size(); ++i) {
      Line line{face[i] + "  " + (i == (short_screen ? 0 : 1) ? heading : ""), A_NORMAL};
      lines.push_back(line);
    }
    if (!short_screen) lines.push_back({});
    for (auto& text : Wrap(view.message, inner, "|")) lines.push_back({text});
    if (view.form) {
      lines.push_back({});
      lines.push_back({"Caller:  " + view.form_fields.caller});
      lines.push_back({"Company: " + view.form_fields.company});
      lines.push_back({"Phone:   " + view.form_fields.phone});
    }
    // What follows is built in lines too, then set apart as the tail: the input field, the
    // buttons and the key help.
    std::vector<Line> head = std::move(lines);
    lines.clear();
    if (s.has_input) {
      lines.push_back({});
      bool focused = s.focus == Focus::kInput && s.editable;
      std::string label = view.form ? "Notes: " : "";
      // The cursor is shown as "_" where the next character goes.
      std::string with_caret = s.input;
      if (focused) with_caret.insert(std::min(s.caret, with_caret.size()), "_");
      if (s.multiline || view.form) {
        auto body = Wrap(with_caret, inner - 2, "\n");
        int rows = std::min<int>(body.size(), 8);
        int first = std::clamp<int>(focused ? body.size() - rows : s.scroll, 0, body.size() - rows);
        if (!label.empty()) lines.push_back({label});
        for (int i = first; i < first + rows; ++i) {
          lines.push_back({"| " + body[i], focused ? A_BOLD : (s.editable ? A_NORMAL : A_DIM)});
        }
      } else {
        std::string shown = with_caret;
        size_t room = static_cast<size_t>(std::max(inner - 4, 4));
        if (Width(shown) > room) shown = shown.substr(BytesFor(shown, Width(shown) - room));
        lines.push_back({"[" + shown + "]", focused ? A_BOLD : (s.editable ? A_NORMAL : A_DIM)});
      }
    }
    std::vector<std::pair<std::string, bool>> buttons;
    for (size_t i = 0; i < s.replies.size(); ++i) {
      std::string label = ButtonLabel(s.replies[i]);
      bool is_default = s.replies[i] == view.default_reply;
      buttons.emplace_back(is_default ? "< " + label + " >" : "[ " + label + " ]",
                           s.focus == Focus::kButtons && static_cast<int>(i) == s.button);
    }
    int buttons_in_tail = -1;
    if (!buttons.empty()) {
      lines.push_back({});
      buttons_in_tail = static_cast<int>(lines.size());
      lines.push_back({});
      std::string keys = "Enter: answer  Tab: move  Esc: end script";
      if (!s.entries.empty()) {
        // The arrows go first where the line has room for them.
        if (static_cast<int>(Width(keys)) + 16 <= inner) keys = "Arrows: choose  " + keys;
        // What the marks in the list mean.
        bool any_marked = std::find(s.marked.begin(), s.marked.end(), true) != s.marked.end();
        lines.push_back({any_marked ? "> the entry Enter takes   * a suggested entry"
                                    : "> the entry Enter takes",
                         A_DIM});
      }
      lines.push_back({keys, A_DIM});
    }
    std::vector<Line> tail = std::move(lines);
    lines = std::move(head);

    // Rows for the list: at most 10 around the cursor, fewer when the terminal is short, so
    // that the field, the buttons and the key help below it stay on the screen; then message
    // lines give way too (the face and the title stay).
    // A list that does not fit whole shows a mark above and below the rows it shows ("more
    // above", "more below"), and keeps at least three rows while message lines can give way.
    int room = std::max(LINES - 2, 1);
    int count = static_cast<int>(s.entries.size());
    int list_rows = count == 0 ? 0 : std::min(count, 10);
    int least = std::min(count, 3);
    // The list's own line (its heading or the "more above" mark), and the "more below" row.
    auto list_lines = [&](int rows) { return count == 0 ? 0 : 1 + (rows < count ? 1 : 0); };
    int fixed = static_cast<int>(lines.size() + tail.size());
    int keep = static_cast<int>(face.size()) + (short_screen ? 0 : 1);
    while (static_cast<int>(lines.size()) > keep && fixed + least + list_lines(least) > room) {
      lines.pop_back();
      --fixed;
    }
    if (count > 0 && fixed + list_rows + list_lines(list_rows) > room) {
      list_rows = std::max(1, room - fixed - list_lines(std::min(count - 1, 1)));
      list_rows = std::min(list_rows, count);
    }
    if (count > 0) {
      int first = std::clamp(s.cursor - list_rows / 2, 0, count - list_rows);
      std::string above = first > 0 ? "  ^ " + std::to_string(first) + " more above" : "";
      lines.push_back({view.form ? "Call status:" + above : above, A_DIM});
      for (int i = first; i < first + list_rows; ++i) {
        bool at = i == s.cursor;
        std::string text =
            std::string(at ? "> " : "  ") + (s.marked[i] ? "* " : "  ") + OneLineText(s.entries[i]);
        attr_t attr = at ? (s.focus == Focus::kList ? A_REVERSE : A_BOLD) : A_NORMAL;
        lines.push_back({text.substr(0, BytesFor(text, inner)), attr});
      }
      int below = count - first - list_rows;
      if (list_rows < count) {
        lines.push_back({below > 0 ? "  v " + std::to_string(below) + " more below" : "", A_DIM});
      }
    }
    int buttons_row = buttons_in_tail < 0 ? -1 : static_cast<int>(lines.size()) + buttons_in_tail;
    lines.insert(lines.end(), tail.begin(), tail.end());

    erase();
    int height = std::min(static_cast<int>(lines.size()) + 2, LINES);
    WINDOW* box_window = newwin(height, std::min(width, COLS), 0, 0);
    if (!box_window) return;
    box(box_window, 0, 0);
    for (int i = 0; i < static_cast<int>(lines.size()) && i + 1 < height - 1; ++i) {
      const Line& line = lines[i];
      // Text from mail can hold line breaks and escape sequences: shown, never sent raw, so
      // that the box stays whole and the terminal does only what is drawn.
      std::string shown = OneLineText(line.text);
      wattron(box_window, line.attr);
      mvwaddnstr(box_window, i + 1, line.indent, shown.c_str(),
                 static_cast<int>(BytesFor(shown, inner)));
      wattroff(box_window, line.attr);
    }
    if (buttons_row >= 0 && buttons_row + 1 < height - 1) {
      int x = 2;
      for (auto& [label, focused] : buttons) {
        if (focused) wattron(box_window, A_REVERSE);
        mvwaddstr(box_window, buttons_row + 1, x, label.c_str());
        if (focused) wattroff(box_window, A_REVERSE);
        x += static_cast<int>(label.size()) + 2;
      }
    }
    refresh();
    wrefresh(box_window);
    delwin(box_window);
  }

  SCREEN* screen_;
  FILE* in_;
  FILE* out_;
  bool shown_ = false;
  bool idle_drawn_ = false;
  bool right_click_offered_ = false;
};

}  // namespace

std::unique_ptr<Secretary> CreateTtyEngine() { return TtyEngine::Open(); }

}  // namespace quillora::engine
