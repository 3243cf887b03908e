// The installer's windows in the terminal (ncurses, as the persona is drawn) and, when nobody
// sits at a terminal, answered from the answers file with every window in the transcript.
//
// The terminal shows the background window over the whole screen (the caption at its top, a
// status line at its foot) and one dialog at a time centred on it: its caption in the frame, the
// text, a table, a list, a field and a row of buttons, the default one in angle brackets. Keys:
// Tab and Shift-Tab move between list, field and buttons; arrows move in the list and between
// buttons; Enter presses the focused button (the default one from the field, or the list's own
// action); a button's marked letter presses it outside the field; Escape is the close box. In
// the field, Left, Right, Home and End move the cursor, Backspace and Delete remove characters.
#include "setup/dialog_window.h"

#include <curses.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/engine.h"
#include "engine/terminal.h"
#include "platform/process.h"
#include "setup/qlsetup.h"

namespace quillora::setup {
namespace {

constexpr int kEscape = 27;
// Failed key reads in a row after which the terminal is taken as gone.
constexpr int kMostKeyErrors = 25;
// Windows shown in a row with no answer left (or no terminal left) after which the run is taken
// as one that nobody can finish: without this a dialog whose close asks "Exit?" and takes No
// would be shown for ever.
constexpr int kMostUnanswered = 40;

std::string WithoutMarks(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size() && label[i + 1] != '&') continue;
    if (label[i] == '&') ++i;
    out.push_back(label[i]);
  }
  return out;
}

// The marked letter of a label, lower case; 0 when it has none.
char MarkedLetter(std::string_view label) {
  for (size_t i = 0; i + 1 < label.size(); ++i)
    if (label[i] == '&' && label[i + 1] != '&')
      return static_cast<char>(std::tolower(static_cast<unsigned char>(label[i + 1])));
  return 0;
}

int g_unanswered = 0;

void CountUnanswered(const std::string& form) {
  if (++g_unanswered <= kMostUnanswered) return;
  g_unanswered = 0;
  std::cerr << "qlsetup: the window " << form
            << " keeps coming back and nobody is left to answer it; setup stops\n";
  FinishSetup(kFinishFatal);
}

// --- The terminal -------------------------------------------------------------------------------

enum class Focus { kList, kField, kButton };

class Terminal {
 public:
  static Terminal* Get() {
    static Terminal* terminal = Open();
    return terminal;
  }

  bool gone() const { return gone_; }

  void Background(const std::string& caption) {
    caption_ = caption;
    Take();
    DrawBackground();
    doupdate();
  }

  void Status(const std::string& text) {
    status_ = text;
    if (!taken_) return;
    DrawBackground();
    if (modeless_) DrawDialog(*modeless_, Focus::kButton, -1, 0, 0);
    doupdate();
  }

  DialogReply Run(const Dialog& d) {
    Take();
    DialogReply reply{d.default_id, d.field, d.selected};
    if (d.list.empty()) reply.selected = -1;
    size_t caret = reply.field.size();
    // The field's text starts selected: the first character typed replaces it.
    selected_ = d.has_field && !reply.field.empty();
    std::vector<Focus> order;
    if (!d.list.empty()) order.push_back(Focus::kList);
    if (d.has_field) order.push_back(Focus::kField);
    for (size_t i = 0; i < d.buttons.size(); ++i) order.push_back(Focus::kButton);
    int default_button = 0;
    for (size_t i = 0; i < d.buttons.size(); ++i)
      if (d.buttons[i].id == d.default_id) default_button = static_cast<int>(i);
    // The field has the focus first when there is one, else the default button.
    int at = d.has_field ? (d.list.empty() ? 0 : 1)
                         : static_cast<int>(order.size() - d.buttons.size()) + default_button;
    auto button_of = [&](int position) {
      return position - static_cast<int>(order.size() - d.buttons.size());
    };
    auto disabled = [&](int id) {
      return d.default_needs_field && id == d.default_id && Trim(reply.field).empty();
    };
    int errors = 0;
    for (;;) {
      Focus focus = order.empty() ? Focus::kButton : order[at];
      Dialog shown = d;
      shown.field = reply.field;
      shown.selected = reply.selected;
      DrawBackground();
      DrawDialog(shown, focus, focus == Focus::kButton ? button_of(at) : -1, caret,
                 disabled(d.default_id));
      doupdate();
      int key = getch();
      if (key == ERR || platform::TerminationRequested()) {
        if (platform::TerminationRequested() || ++errors >= kMostKeyErrors) {
          gone_ = true;  // nobody can answer: the defaults answer from here on
          reply.id = disabled(d.default_id) ? d.close_id : d.default_id;
          return reply;
        }
        napms(20);
        continue;
      }
      errors = 0;
      if (key == KEY_RESIZE) continue;
      bool in_field = focus == Focus::kField;
      if (key == kEscape) {
        reply.id = d.close_id;
        return reply;
      }
      if (key == '\t' || key == KEY_BTAB) {
        selected_ = false;
        int n = static_cast<int>(order.size());
        if (n) at = (at + (key == '\t' ? 1 : n - 1)) % n;
        continue;
      }
      if (focus == Focus::kList && (key == KEY_UP || key == KEY_DOWN || key == KEY_PPAGE ||
                                    key == KEY_NPAGE || key == KEY_HOME || key == KEY_END)) {
        int n = static_cast<int>(d.list.size());
        int step = key == KEY_UP      ? -1
                   : key == KEY_DOWN  ? 1
                   : key == KEY_PPAGE ? -8
                   : key == KEY_NPAGE ? 8
                   : key == KEY_HOME  ? -n
                                      : n;
        reply.selected = std::clamp(std::max(reply.selected, 0) + step, 0, n - 1);
        if (d.list_fills_field) {
          reply.field = d.list[reply.selected];
          caret = reply.field.size();
          selected_ = false;
        }
        continue;
      }
      if (focus == Focus::kButton && (key == KEY_LEFT || key == KEY_RIGHT)) {
        int first = static_cast<int>(order.size() - d.buttons.size());
        int n = static_cast<int>(d.buttons.size());
        int b = (button_of(at) + (key == KEY_RIGHT ? 1 : n - 1)) % n;
        at = first + b;
        continue;
      }
      if (in_field && selected_ &&
          (key == KEY_BACKSPACE || key == KEY_DC || key == 127 || key == 8)) {
        reply.field.clear();
        caret = 0;
        selected_ = false;
        continue;
      }
      if (in_field && Edit(reply.field, caret, key)) {
        selected_ = false;
        continue;
      }
      if (key == '\r' || key == '\n' || key == KEY_ENTER) {
        int id = focus == Focus::kButton              ? d.buttons[button_of(at)].id
                 : focus == Focus::kList && d.list_id ? d.list_id
                                                      : d.default_id;
        if (disabled(id)) continue;
        reply.id = id;
        return reply;
      }
      if (in_field) {
        if (key >= 32 && key < 256 && key != 127) {
          if (selected_) reply.field.clear(), caret = 0;
          reply.field.insert(caret++, 1, static_cast<char>(key));
        }
        selected_ = false;
        continue;
      }
      for (const DialogButton& button : d.buttons) {
        char letter = MarkedLetter(button.label);
        if (letter && key < 256 && std::tolower(key) == letter && !disabled(button.id)) {
          reply.id = button.id;
          return reply;
        }
      }
    }
  }

  void Modeless(const Dialog& d) {
    Take();
    modeless_ = d;
    progress_.clear();
    fraction_ = 0;
    DrawBackground();
    DrawDialog(d, Focus::kButton, 0, 0, false);
    doupdate();
  }

  // Redraws the modeless dialog; a key pressed meanwhile is its button (the close box for
  // Escape): gives the button's id, 0 for none.
  int UpdateModeless(const std::string& text, const std::string& progress, double fraction) {
    if (!modeless_) return 0;
    Take();
    modeless_->text = text;
    progress_ = progress;
    fraction_ = fraction;
    DrawBackground();
    DrawDialog(*modeless_, Focus::kButton, 0, 0, false);
    doupdate();
    nodelay(stdscr, TRUE);
    int key = getch();
    nodelay(stdscr, FALSE);
    if (key == kEscape) return modeless_->close_id;
    if (key == '\r' || key == '\n' || key == KEY_ENTER)
      return modeless_->buttons.empty() ? 0 : modeless_->buttons.front().id;
    return 0;
  }

  void CloseModeless() {
    modeless_.reset();
    progress_.clear();
    if (!taken_) return;
    DrawBackground();
    doupdate();
  }

  void Release() {
    if (!taken_) return;
    set_term(screen_);
    endwin();
    taken_ = false;
  }

 private:
  static Terminal* Open() {
    std::optional<engine::TerminalScreen> terminal = engine::OpenTerminalScreen();
    if (!terminal) return nullptr;
    SCREEN* screen = terminal->screen;
    set_escdelay(50);
    if (has_colors()) {
      start_color();
      init_pair(1, COLOR_WHITE, COLOR_BLUE);   // the background window
      init_pair(2, COLOR_BLACK, COLOR_WHITE);  // a dialog
      init_pair(3, COLOR_BLUE, COLOR_WHITE);   // the progress bar
    }
    endwin();  // the screen is taken when the first window is drawn
    // Kept for the whole run; however the program ends, the terminal is given back as it was.
    static Terminal* made = new Terminal(screen);
    std::atexit([] { made->Release(); });
    return made;
  }

  explicit Terminal(SCREEN* screen) : screen_(screen) {}

  void Take() {
    set_term(screen_);
    // The persona's screen may have drawn meanwhile, and given the terminal back to the shell's
    // modes when it hid: take the program's modes and keys again and repaint everything.
    reset_prog_mode();
    keypad(stdscr, TRUE);
    clearok(curscr, TRUE);
    if (!taken_) {
      curs_set(0);
      taken_ = true;
    }
  }

  static bool Edit(std::string& text, size_t& caret, int key) {
    auto continuation = [&](size_t i) {
      return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80;
    };
    switch (key) {
      case KEY_LEFT:
        if (caret > 0) do
            --caret;
          while (caret > 0 && continuation(caret));
        return true;
      case KEY_RIGHT:
        if (caret < text.size()) do
            ++caret;
          while (continuation(caret));
        return true;
      case KEY_HOME:
        caret = 0;
        return true;
      case KEY_END:
        caret = text.size();
        return true;
      case KEY_DC: {
        size_t end = caret;
        if (end < text.size()) do
            ++end;
          while (continuation(end));
        text.erase(caret, end - caret);
        return true;
      }
      case KEY_BACKSPACE:
      case 127:
      case 8: {
        size_t from = caret;
        if (from > 0) do
            --from;
          while (from > 0 && continuation(from));
        text.erase(from, caret - from);
        caret = from;
        return true;
      }
      default:
        return false;
    }
  }

  void DrawBackground() {
    attr_t blue = has_colors() ? COLOR_PAIR(1) : A_NORMAL;
    bkgdset(' ' | blue);
    erase();
    attron(A_BOLD | blue);
    mvaddnstr(0, 2, caption_.c_str(), static_cast<int>(BytesForChars(caption_, COLS - 4)));
    attroff(A_BOLD);
    if (!status_.empty())
      mvaddnstr(LINES - 1, 2, status_.c_str(), static_cast<int>(BytesForChars(status_, COLS - 4)));
    attroff(blue);
    bkgdset(' ');
    wnoutrefresh(stdscr);
  }

  struct Row {
    std::string text;
    attr_t attr = A_NORMAL;
    int kind = 0;  // 0 text, 1 the buttons, 2 the progress bar
  };

  void DrawDialog(const Dialog& d, Focus focus, int button, size_t caret, bool default_disabled) {
    int width = std::max(30, std::min(COLS - 4, 72));
    int inner = width - 4;
    std::vector<Row> rows;
    for (const std::string& line : WrapLines(d.text, inner, "\n")) rows.push_back({line});
    if (!d.table.empty()) {
      rows.push_back({});
      for (const std::string& line : d.table) rows.push_back({line});
    }
    if (!d.list.empty()) {
      rows.push_back({});
      if (!d.list_label.empty()) rows.push_back({WithoutMarks(d.list_label)});
      int count = static_cast<int>(d.list.size());
      int shown = std::min(count, std::max(3, std::min(8, LINES - 16)));
      int first = std::clamp(d.selected - shown / 2, 0, count - shown);
      for (int i = first; i < first + shown; ++i) {
        bool at = i == d.selected;
        attr_t attr = at ? (focus == Focus::kList ? A_REVERSE : A_BOLD) : A_NORMAL;
        rows.push_back({std::string(at ? "> " : "  ") + d.list[i], attr});
      }
    }
    if (d.has_field) {
      rows.push_back({});
      if (!d.field_label.empty()) rows.push_back({WithoutMarks(d.field_label)});
      std::string shown = d.field;
      bool whole = focus == Focus::kField && selected_;
      if (focus == Focus::kField && !whole) shown.insert(std::min(caret, shown.size()), "_");
      size_t room = static_cast<size_t>(std::max(inner - 2, 4));
      if (CharCount(shown) > room)
        shown = shown.substr(BytesForChars(shown, CharCount(shown) - room));
      rows.push_back({"[" + shown + "]", whole                    ? A_REVERSE
                                         : focus == Focus::kField ? A_BOLD
                                                                  : A_NORMAL});
    }
    if (!progress_.empty() && &d == modeless_ptr()) {
      rows.push_back({});
      rows.push_back({progress_, A_NORMAL, 2});
    }
    if (!d.buttons.empty()) {
      rows.push_back({});
      rows.push_back({"", A_NORMAL, 1});
      if (&d != modeless_ptr()) {
        std::string keys = "Enter: press  Tab: move  Esc: close";
        if (!d.list.empty()) keys = "Arrows: choose  " + keys;
        rows.push_back({keys, A_DIM});
      }
    }
    int height = std::min(static_cast<int>(rows.size()) + 2, LINES - 2);
    int lower = d.form == "frmCopy" ? 3 : d.form == "frmGroup" ? 2 : 0;
    int top = std::clamp(static_cast<int>(0.85 * LINES / 2) - height / 2 + lower, 1,
                         std::max(1, LINES - 1 - height));
    int left = std::max(0, COLS / 2 - width / 2);
    WINDOW* win = newwin(height, std::min(width, COLS), top, left);
    if (!win) return;
    attr_t white = has_colors() ? COLOR_PAIR(2) : A_NORMAL;
    wbkgdset(win, ' ' | white);
    werase(win);
    box(win, 0, 0);
    std::string caption = " " + d.caption + " ";
    mvwaddnstr(win, 0, 2, caption.c_str(), static_cast<int>(BytesForChars(caption, inner)));
    for (int i = 0; i < static_cast<int>(rows.size()) && i + 1 < height - 1; ++i) {
      const Row& row = rows[i];
      if (row.kind == 1) {
        int total = 0;
        for (const DialogButton& b : d.buttons)
          total += static_cast<int>(WithoutMarks(b.label).size()) + 6;
        int x = std::max(2, (width - total + 2) / 2);
        for (size_t b = 0; b < d.buttons.size(); ++b) {
          std::string label = WithoutMarks(d.buttons[b].label);
          bool is_default = d.buttons[b].id == d.default_id;
          std::string text = is_default ? "< " + label + " >" : "[ " + label + " ]";
          attr_t attr =
              static_cast<int>(b) == button && focus == Focus::kButton ? A_REVERSE : A_NORMAL;
          if (is_default && default_disabled) attr |= A_DIM;
          wattron(win, attr);
          mvwaddstr(win, i + 1, x, text.c_str());
          wattroff(win, attr);
          x += static_cast<int>(text.size()) + 2;
        }
      } else if (row.kind == 2) {
        // The percent centred in the bar; the part done is drawn inverted over it.
        int bar = inner;
        std::string line(static_cast<size_t>(bar), ' ');
        int at = std::max(0, (bar - static_cast<int>(row.text.size())) / 2);
        line.replace(static_cast<size_t>(at), row.text.size(), row.text);
        int done = std::clamp(static_cast<int>(fraction_ * bar), 0, bar);
        attr_t bar_colour = has_colors() ? COLOR_PAIR(3) : A_NORMAL;
        wattron(win, A_REVERSE | bar_colour);
        mvwaddnstr(win, i + 1, 2, line.c_str(), done);
        wattroff(win, A_REVERSE | bar_colour);
        mvwaddnstr(win, i + 1, 2 + done, line.c_str() + done, bar - done);
      } else {
        wattron(win, row.attr);
        mvwaddnstr(win, i + 1, 2, row.text.c_str(),
                   static_cast<int>(BytesForChars(row.text, inner)));
        wattroff(win, row.attr);
      }
    }
    // Drawn over the background in the next doupdate; the window itself is not kept.
    wnoutrefresh(win);
    delwin(win);
  }

  const Dialog* modeless_ptr() const { return modeless_ ? &*modeless_ : nullptr; }

  SCREEN* screen_;
  bool taken_ = false;
  bool selected_ = false;
  bool gone_ = false;
  std::string caption_, status_;
  std::optional<Dialog> modeless_;
  std::string progress_;
  double fraction_ = 0;
};

Terminal* PersonTerminal() {
  if (!engine::PersonAnswersInTerminal()) return nullptr;
  Terminal* terminal = Terminal::Get();
  return terminal && !terminal->gone() ? terminal : nullptr;
}

// --- Answered from the file ---------------------------------------------------------------------

std::vector<std::string> Labels(const Dialog& d) {
  std::vector<std::string> labels;
  for (const DialogButton& button : d.buttons) labels.push_back(WithoutMarks(button.label));
  return labels;
}

std::string LabelOf(const Dialog& d, int id) {
  for (const DialogButton& button : d.buttons)
    if (button.id == id) return WithoutMarks(button.label);
  return id == d.close_id ? "Close" : "";
}

void Transcribe(const Dialog& d, const DialogReply* reply, const std::string& progress = "") {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"form", d.form},
      {"title", d.caption},
      {"message", d.text},
      {"table", Join(d.table, "\n")},
      {"buttons", Join(Labels(d), "|")},
      {"input_text", reply ? reply->field : d.field},
      {"reply", reply ? LabelOf(d, reply->id) : ""},
      {"choice", reply && reply->selected >= 0 && reply->selected < static_cast<int>(d.list.size())
                     ? d.list[reply->selected]
                     : ""}};
  if (!progress.empty()) fields.emplace_back("progress", progress);
  engine::TranscribeWindow(reply ? "dialog" : "window", fields, d.list);
}

void ApplyAnswer(const Dialog& d, const std::string& token, DialogReply& reply) {
  std::string t = Trim(token);
  if (t.empty()) return;
  size_t eq = t.find('=');
  std::string key = eq == std::string::npos ? "" : Trim(t.substr(0, eq));
  std::string value = eq == std::string::npos ? "" : t.substr(eq + 1);
  auto select = [&](int index) {
    reply.selected = index;
    if (d.list_fills_field) reply.field = d.list[index];
  };
  if (EqualsNoCase(key, "input") && d.has_field) {
    reply.field = value;
    return;
  }
  if (EqualsNoCase(key, "choice")) {
    for (size_t i = 0; i < d.list.size(); ++i)
      if (EqualsNoCase(d.list[i], value)) return select(static_cast<int>(i));
  } else if (EqualsNoCase(key, "index")) {
    double n = IsNumeric(value) ? Val(value) : 0;
    if (n >= 1 && n <= static_cast<double>(d.list.size()) && n == static_cast<int>(n))
      return select(static_cast<int>(n) - 1);
  } else if (key.empty()) {
    if (EqualsNoCase(t, "OK") || EqualsNoCase(t, "Yes")) {
      reply.id = d.default_id;
      return;
    }
    if (EqualsNoCase(t, "Cancel") || EqualsNoCase(t, "No") || EqualsNoCase(t, "Close")) {
      reply.id = d.close_id;
      return;
    }
    for (const DialogButton& button : d.buttons)
      if (EqualsNoCase(WithoutMarks(button.label), t)) {
        reply.id = button.id;
        return;
      }
  }
  std::cerr << "qlsetup: answer \"" << t << "\" does not fit the window " << d.form << "\n";
}

}  // namespace

bool DialogsInTerminal() { return PersonTerminal() != nullptr; }

DialogReply ShowDialog(const Dialog& dialog) {
  StopWhenInterrupted();
  if (Terminal* terminal = PersonTerminal()) {
    DialogReply reply = terminal->Run(dialog);
    StopWhenInterrupted();
    if (!terminal->gone()) {
      g_unanswered = 0;
      return reply;
    }
    CountUnanswered(dialog.form);
    return reply;
  }
  DialogReply reply{dialog.default_id, dialog.field, dialog.list.empty() ? -1 : dialog.selected};
  if (auto line = engine::TakeScriptedAnswer()) {
    g_unanswered = 0;
    for (const std::string& token : Split(*line, " ; ")) ApplyAnswer(dialog, token, reply);
  } else {
    CountUnanswered(dialog.form);
  }
  // A default that needs the field cannot be pressed with it blank: the close box is.
  if (reply.id == dialog.default_id && dialog.default_needs_field && Trim(reply.field).empty())
    reply.id = dialog.close_id;
  Transcribe(dialog, &reply);
  return reply;
}

namespace {
std::optional<Dialog> g_modeless;
std::string g_modeless_progress;
}  // namespace

void ShowModeless(const Dialog& dialog) {
  g_modeless = dialog;
  g_modeless_progress.clear();
  if (Terminal* terminal = PersonTerminal()) return terminal->Modeless(dialog);
  Transcribe(dialog, nullptr);
}

void UpdateModeless(const std::string& text, const std::string& progress_line, double fraction) {
  StopWhenInterrupted();
  if (!g_modeless) return;
  if (Terminal* terminal = PersonTerminal()) {
    g_modeless->text = text;
    if (int id = terminal->UpdateModeless(text, progress_line, fraction); id != 0) {
      // The copy's Cancel: the run ends if the user confirms; otherwise the copy goes on.
      if (id == g_modeless->close_id || id == g_modeless->default_id) FinishSetup(kFinishQuit);
    }
    return;
  }
  // The transcript gets a line when the figure changes, not for every file.
  if (progress_line == g_modeless_progress) return;
  g_modeless_progress = progress_line;
  g_modeless->text = text;
  Transcribe(*g_modeless, nullptr, progress_line);
}

void CloseModeless() {
  g_modeless.reset();
  if (Terminal* terminal = PersonTerminal()) terminal->CloseModeless();
}

void ShowBackgroundWindow(const std::string& caption) {
  if (Terminal* terminal = PersonTerminal()) return terminal->Background(caption);
  engine::TranscribeWindow("window", {{"form", "frmSetup1"}, {"title", caption}}, {});
}

void DrawStatusLine(const std::string& text) {
  if (Terminal* terminal = PersonTerminal()) terminal->Status(text);
}

int TerminalMessageBox(const std::string& prompt, int flags, const std::string& title) {
  Dialog box;
  box.form = "MsgBox";
  box.caption = title;
  box.text = ReplaceAll(prompt, "\r\n", "\n");
  std::vector<int> answers;
  switch (flags & 7) {
    case kOkCancel:
      answers = {kOk, kCancel};
      break;
    case kAbortRetryIgnore:
      answers = {kAbort, kRetry, kIgnore};
      break;
    case kYesNoCancel:
      answers = {kYes, kNo, kCancel};
      break;
    case kYesNo:
      answers = {kYes, kNo};
      break;
    case kRetryCancel:
      answers = {kRetry, kCancel};
      break;
    default:
      answers = {kOk};
      break;
  }
  // The answer names of the string table, each with its first letter as its key.
  for (int answer : answers) box.buttons.push_back({"&" + ResourceText(2099 + answer), answer});
  box.default_id = DefaultAnswer(flags);
  // The close box answers Cancel where the box has one, else (OK only) OK; Yes/No has none,
  // so Escape gives the default there.
  bool has_cancel = std::find(answers.begin(), answers.end(), kCancel) != answers.end();
  box.close_id = has_cancel ? kCancel : answers.size() == 1 ? kOk : box.default_id;
  Terminal* terminal = PersonTerminal();
  if (!terminal) return DefaultAnswer(flags);
  DialogReply reply = terminal->Run(box);
  StopWhenInterrupted();
  if (terminal->gone())
    CountUnanswered(box.form);
  else
    g_unanswered = 0;
  return reply.id;
}

void NoteWindowAnswered(bool answered, const std::string& form) {
  if (answered)
    g_unanswered = 0;
  else
    CountUnanswered(form);
}

void ReleaseTerminal() {
  if (Terminal* terminal = PersonTerminal()) terminal->Release();
}

}  // namespace quillora::setup
