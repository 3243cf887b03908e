// The script model: a .QLS file read as a profile file, one section per step, and the rules
// that pick the next step and fill the placeholders of step texts.
//
// A step's section may hold: Message, Title, Icon, Picture, Sound, Wait, Expression, Wink
// (the window); Choices, Preselect, InputStyle, InputText, ReadOnly (the list and the input
// field); Buttons (OkOnly, OkCancel, YesNo; absent: none); BkgCommand (the pre-command) and
// Command; and where to go next: OnTrue/OnFalse, OnOK/OnCancel/OnYes/OnNo, OnChoice1..N, Next.
// Keys are matched without regard to case; a key whose value is empty counts as absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "platform/file_stamp.h"
#include "platform/profile.h"

namespace quillora::engine {

/// One step of a script, as its section gives it.
struct Step {
  std::string label;
  std::string message, title, icon, picture, sound;
  std::optional<double> wait;
  int expression = 1;
  bool wink = false;
  std::string choices, preselect;
  int input_style = 0;
  std::string input_text;
  bool read_only = false;
  Buttons buttons = Buttons::kNone;
  std::string pre_command;  // "BkgCommand"
  std::string command;
  // Branches; "" where the step does not have the key.
  std::string on_true, on_false, on_ok, on_cancel, on_yes, on_no, next;
  /// "OnChoiceN" keys as (N, label), in file order.
  std::vector<std::pair<int, std::string>> on_choice;
};

/// What happened during a step, as far as the branches care.
struct StepOutcome {
  bool result = false;      // the Result put last (after the command ran)
  int reply = kReplyNone;   // the window's reply code
  int choice_position = 0;  // 1-based position of the chosen entry, 0 for none
};

/// The next label by the step's own branches: the first of OnTrue/OnFalse (by result),
/// OnOK/OnCancel/OnYes/OnNo (by reply), OnChoiceN (by choice position), Next that the step has
/// and that applies; "" when none does (the script ends).
std::string NextLabelOf(const Step& step, const StepOutcome& outcome);

/// Parses a Buttons value ("OkOnly", "OkCancel", "YesNo", any letter case); kNone otherwise.
Buttons ParseButtons(std::string_view text);
/// The name of a button set as scripts and transcripts write it ("" for none).
std::string_view ButtonsName(Buttons buttons);

/// A loaded script file.
class Script {
 public:
  /// Reads the file (a Windows-style or POSIX path). False when it cannot be read; the script
  /// then has no steps. A file that is not a profile file simply yields no usable steps.
  bool Load(std::string_view path);
  /// Forgets the file.
  void Clear();
  /// Reads the file again when its contents changed since it was last read (commands write
  /// "BkgCommand" into steps while a script runs), as its stamp tells. A file that has become
  /// unreadable keeps the steps last read.
  void Refresh();
  /// The step with that label (compared without regard to case); nullopt when there is none.
  std::optional<Step> Find(std::string_view label) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string host_path_;
  std::string text_;
  platform::FileStamp stamp_;  // of the file when text_ was read
  platform::ProfileFile profile_ = platform::ProfileFile::Parse("");
};

/// The item a script is about, as the host hands it over.
struct ItemContext {
  std::string subject, sender, date;
};

/// The user's name for "<YourName>": setting "General"/"YourName", else the first word of
/// "General"/"FullName", else the login name.
std::string YourName();

/// Fills every "<YourName>", "<Subject>", "<Sender>", "<Date>" (the item date as "Short Date")
/// and "<Time>" (as "Medium Time"); an item date that is not a date fills both as written.
std::string FillPlaceholders(std::string_view text, const ItemContext& item);

}  // namespace quillora::engine
