// The installer's own windows: the background window and its dialogs, drawn in the terminal for
// a person, or answered from the answers file and written to the transcript when nobody sits at
// a terminal (the same answers and transcript as the persona's scripted engine).
//
// A dialog is described as data (its caption, text, a table, one list, one field and its
// buttons) and shown by ShowDialog, which returns the button pressed with the field and list as
// they were left; the dialog's own logic (checks, a list that follows the field) is its caller's,
// which shows the dialog again when it stays open.
#pragma once

#include <string>
#include <vector>

namespace quillora::setup {

struct DialogButton {
  std::string label;  // "&" marks the key that presses it ("E&xit Setup")
  int id = 0;
};

struct Dialog {
  std::string form;                // the window's name ("frmWelcome"), written to the transcript
  std::string caption;             // the title bar
  std::string text;                // "\n" breaks a line; long lines wrap
  std::vector<std::string> table;  // lines drawn as they are (columns kept)
  std::string list_label;
  std::vector<std::string> list;  // the list, when not empty
  int selected = -1;              // its selected entry
  bool list_fills_field = false;  // moving in the list copies the entry into the field
  bool has_field = false;
  std::string field_label, field;
  std::vector<DialogButton> buttons;
  int default_id = 0;                // Enter (and "OK" in the answers file)
  int close_id = 0;                  // Escape, the close box (and "Cancel" in the answers file)
  int list_id = 0;                   // Enter on the list, when not 0
  bool default_needs_field = false;  // the default button is disabled while the field is blank
};

struct DialogReply {
  int id = 0;
  std::string field;
  int selected = -1;
};

/// Shows a dialog and waits until a button is pressed. In the terminal a person answers; else
/// the next line of the answers file does ("OK", "Cancel", a button's label, "input=TEXT",
/// "choice=TEXT", "index=N", joined by " ; "), and what it leaves out takes the defaults. A run
/// that keeps showing dialogs nobody answers is ended as a fatal error rather than left to loop.
DialogReply ShowDialog(const Dialog& dialog);
/// Shows a dialog without waiting (it stays until CloseModeless); DrawModeless draws it again
/// with a new text and progress line.
void ShowModeless(const Dialog& dialog);
void UpdateModeless(const std::string& text, const std::string& progress_line, double fraction);
void CloseModeless();
/// The background window with its caption, behind every dialog.
void ShowBackgroundWindow(const std::string& caption);
/// A one-line note at the foot of the background window ("" clears it).
void DrawStatusLine(const std::string& text);
/// True when a person answers the dialogs in the terminal.
bool DialogsInTerminal();
/// A message box drawn as a dialog in the terminal, with its own buttons; the Windows answer.
int TerminalMessageBox(const std::string& prompt, int flags, const std::string& title);
/// Counts a window shown by someone else (a message box in the persona's window): one that
/// nobody answered counts toward the end of a run that nobody can finish, an answered one
/// starts the count again.
void NoteWindowAnswered(bool answered, const std::string& form);
/// Gives the terminal back (before another program or the persona draws in it).
void ReleaseTerminal();

}  // namespace quillora::setup
