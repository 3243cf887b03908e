// Script files, next-label rules and placeholders of step texts.
#include "engine/script.h"

#include <cctype>

#include "common/dates.h"
#include "common/format.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace quillora::engine {
namespace {

// Turns a script file into steps, picks the label that follows a step, and fills the placeholders
// in a text. Load keeps the file's text, stamp and parsed profile together, and Refresh replaces
// them as the file changes. Find copies one section into a Step, so a Step already handed out does
// not follow a later Refresh. NextLabelOf works from such a Step and its outcome alone, while
// FillPlaceholders needs only a text and its item.
bool ParseFlag(std::string_view text) {
  std::string t = Trim(text);
  if (EqualsNoCase(t, "True") || EqualsNoCase(t, "Yes") || EqualsNoCase(t, "On")) return true;
  return IsNumeric(t) && Val(t) != 0;
}

// "OnChoice12" -> 12; 0 when the key is not an OnChoice key.
int ChoiceKeyNumber(std::string_view key) {
  constexpr std::string_view kPrefix = "OnChoice";
  if (!StartsWithNoCase(key, kPrefix) || key.size() == kPrefix.size()) return 0;
  int n = 0;
  for (char c : key.substr(kPrefix.size())) {
    // Testing n before the multiplication keeps it far from overflow: 100000 may still take a
    // digit and reach 1000009 at most, and one more digit gives 0.
    if (!std::isdigit(static_cast<unsigned char>(c)) || n > 100000) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

Buttons ParseButtons(std::string_view text) {
  std::string t = Trim(text);
  if (EqualsNoCase(t, "OkOnly")) return Buttons::kOkOnly;
  if (EqualsNoCase(t, "OkCancel")) return Buttons::kOkCancel;
  if (EqualsNoCase(t, "YesNo")) return Buttons::kYesNo;
  return Buttons::kNone;
}

std::string_view ButtonsName(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOkOnly:
      return "OkOnly";
    case Buttons::kOkCancel:
      return "OkCancel";
    case Buttons::kYesNo:
      return "YesNo";
    case Buttons::kNone:
      break;
  }
  return "";
}

std::string NextLabelOf(const Step& step, const StepOutcome& outcome) {
  // The result outranks the window's answer: a step with OnFalse goes there whenever the result is
  // false, whichever button was pressed. With a true result and no OnTrue, the reply decides next.
  const std::string& by_result = outcome.result ? step.on_true : step.on_false;
  if (!by_result.empty()) return by_result;
  // Stays null for kReplyNone and the two click codes, which have no branch of their own.
  const std::string* by_reply = nullptr;
  switch (outcome.reply) {
    case kReplyOk:
      by_reply = &step.on_ok;
      break;
    case kReplyCancel:
      by_reply = &step.on_cancel;
      break;
    case kReplyYes:
      by_reply = &step.on_yes;
      break;
    case kReplyNo:
      by_reply = &step.on_no;
      break;
    default:
      break;
  }
  if (by_reply && !by_reply->empty()) return *by_reply;
  if (outcome.choice_position > 0) {
    // The first entry with the number wins. Position 3 in a step that has just OnChoice1 and
    // OnChoice2 matches nothing and goes on to Next.
    for (const auto& [n, label] : step.on_choice) {
      if (n == outcome.choice_position) return label;
    }
  }
  return step.next;
}

bool Script::Load(std::string_view path) {
  // Clearing first means a failed read leaves no steps of the previous script. The paths set next
  // survive the failure, so Refresh can still pick the file up later.
  Clear();
  path_ = std::string(path);
  host_path_ = platform::HostPath(path);
  // Stamped before the read, so that a write that lands during it shows at the next look.
  stamp_ = platform::StampOf(host_path_);
  auto text = platform::ReadFile(host_path_);
  if (!text) return false;
  text_ = std::move(*text);
  profile_ = platform::ProfileFile::Parse(text_);
  return true;
}

void Script::Clear() {
  path_.clear();
  host_path_.clear();
  text_.clear();
  stamp_ = {};
  profile_ = platform::ProfileFile::Parse("");
}

void Script::Refresh() {
  // An empty host path means that nothing was loaded or that Clear was called.
  if (host_path_.empty()) return;
  // The file is read again only when its stamp moved, or is too young to tell two writes
  // apart; a step that finds it unchanged costs one look at the file, not a read.
  platform::FileStamp now = platform::StampOf(host_path_);
  if (now == stamp_ && now.inode != 0 && !platform::StampIsRecent(now)) return;
  auto text = platform::ReadFile(host_path_);
  // Returning before stamp_ is touched keeps it paired with the text still held.
  if (!text) return;
  stamp_ = now;
  // Equal text under a new stamp needs no parsing, but the stamp has already been moved on, so the
  // next call compares with the newer one.
  if (*text == text_) return;
  text_ = std::move(*text);
  profile_ = platform::ProfileFile::Parse(text_);
}

std::optional<Step> Script::Find(std::string_view label) const {
  if (label.empty()) return std::nullopt;
  // The section is looked up once for all the keys of the step.
  const platform::ProfileFile::Section* section = profile_.FindSection(label);
  if (!section) return std::nullopt;
  Step step;
  step.label = std::string(label);
  auto get = [&](std::string_view key) {
    return platform::ProfileFile::Get(*section, key).value_or("");
  };
  step.message = get("Message");
  step.title = get("Title");
  step.icon = get("Icon");
  step.picture = get("Picture");
  step.sound = get("Sound");
  // An absent Wait leaves the optional unset, which stays distinct from a written "0".
  if (std::string wait = get("Wait"); !wait.empty()) step.wait = Val(wait);
  // The test preserves the default of 1 when the key is absent.
  if (std::string e = get("Expression"); !e.empty()) step.expression = static_cast<int>(Val(e));
  step.wink = ParseFlag(get("Wink"));
  step.choices = get("Choices");
  step.preselect = get("Preselect");
  step.input_style = static_cast<int>(Val(get("InputStyle")));
  step.input_text = get("InputText");
  step.read_only = ParseFlag(get("ReadOnly"));
  step.buttons = ParseButtons(get("Buttons"));
  step.pre_command = get("BkgCommand");
  step.command = get("Command");
  step.on_true = get("OnTrue");
  step.on_false = get("OnFalse");
  step.on_ok = get("OnOK");
  step.on_cancel = get("OnCancel");
  step.on_yes = get("OnYes");
  step.on_no = get("OnNo");
  step.next = get("Next");
  // The section's own keys are walked because the numbers may have gaps. OnChoice0 and keys with
  // other names yield 0 and are passed over.
  for (const auto& key : profile_.Keys(label)) {
    if (int n = ChoiceKeyNumber(key); n > 0) {
      std::string target = get(key);
      if (!target.empty()) step.on_choice.emplace_back(n, std::move(target));
    }
  }
  return step;
}

std::string YourName() {
  std::string name = platform::GetSetting(platform::kApplication, "General", "YourName");
  // Trimming serves the test alone: a blank setting counts as missing, while any other is returned
  // with its spaces.
  if (!Trim(name).empty()) return name;
  std::string full = Trim(platform::GetSetting(platform::kApplication, "General", "FullName"));
  if (!full.empty()) {
    size_t end = full.find_first_of(" \t");
    // Without a space or tab, end is npos and substr returns the whole name.
    return full.substr(0, end);
  }
  return platform::LoginName();
}

std::string FillPlaceholders(std::string_view text, const ItemContext& item) {
  if (text.find('<') == std::string_view::npos) return std::string(text);
  // One pass over the text, so that a subject or sender that itself holds "<...>" is inserted
  // as it is and never filled again.
  std::optional<std::string> your_name, date_text, time_text;
  // Sets both texts together, so date_text alone shows whether the work is done, and a text with
  // several dates parses the item's date once.
  auto dates = [&] {
    if (date_text) return;
    date_text = item.date;
    time_text = item.date;
    if (auto date = ParseDate(Trim(item.date))) {
      date_text = FormatDate(*date, "Short Date");
      time_text = FormatDate(*date, "Medium Time");
    }
  };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      std::string_view rest = text.substr(i);
      if (rest.starts_with("<YourName>")) {
        if (!your_name) your_name = YourName();
        out += *your_name;
        // Each skip equals the length of its placeholder, here 10 characters. In "Hi <Sender>!"
        // the match at 3 moves i by 8 to 11, where copying resumes with "!".
        i += 10;
        continue;
      }
      if (rest.starts_with("<Subject>")) {
        out += item.subject;
        i += 9;
        continue;
      }
      if (rest.starts_with("<Sender>")) {
        out += item.sender;
        i += 8;
        continue;
      }
      if (rest.starts_with("<Date>")) {
        dates();
        out += *date_text;
        i += 6;
        continue;
      }
      if (rest.starts_with("<Time>")) {
        dates();
        out += *time_text;
        i += 6;
        continue;
      }
    }
    // A "<" that opens no known placeholder is copied like any other character; matching is by
    // exact case, so "<date>" stays as written.
    out += text[i++];
  }
  return out;
}

}  // namespace quillora::engine
