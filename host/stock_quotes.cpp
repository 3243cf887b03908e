// The stock quote: the price and the day's change of one stock, from a quote service's line of
// comma-separated values, told in words, with the offer of the full quote page.
//
// The quote line's fields are found by counting commas: field 2 is the last price, field 5 the
// change since the previous close with its sign. Only the page's first line is the quote line. A
// line with fewer fields than that is read as it stands: a missing field is empty, so a missing
// change reads as "unchanged" and a missing price as an empty text.
#include <string>

#include "common/text.h"
#include "engine/engine.h"
#include "host/commands.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "resources/strings.h"

namespace quillora::host {
namespace {

std::string Text(int number) { return LoadString(StringTableId::kQuilsa, number); }

// The first occurrence of what, in any letter case, replaced.
std::string ReplaceFirstNoCase(std::string_view text, std::string_view what,
                               std::string_view with) {
  size_t at = InStrNoCase(text, what);
  if (at == 0) return std::string(text);
  std::string out(text);
  out.replace(at - 1, what.size(), with);
  return out;
}

// The address with its first "*T" replaced by the encoded ticker; "" when it holds no "*T".
std::string QuoteAddress(std::string_view address, std::string_view ticker) {
  if (InStr(address, "*T") == 0) return "";
  return ReplaceFirst(address, "*T", UrlEncode(ticker));
}

// Field number (from 1) of a line whose fields are separated by ","; "" past the last field.
std::string Field(std::string_view line, size_t number) {
  std::vector<std::string> fields = Split(line, ",");
  return number <= fields.size() ? fields[number - 1] : "";
}

// The text without line breaks and other control characters, which would break a profile line.
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return out;
}

}  // namespace

void GetStockPrice(std::string_view argument) {
  engine::Secretary* secretary = Secretary();
  if (!secretary) return;
  std::string ticker, stock_name;

  if (argument.empty()) {
    secretary->SetIcon("Bank");
    secretary->SetExpression(6);
    secretary->SetMessage(Text(56));
    secretary->SetInputStyle(1);
    secretary->OkCancel();
    secretary->Show();
    if (secretary->ReplyCode() == engine::kReplyOk) {
      stock_name = secretary->InputText();
      secretary->Reset();
      secretary->SetMessage(ReplaceFirst(Text(57), "<StockName>", stock_name));
      secretary->SetInputStyle(1);
      secretary->OkOnly();
      secretary->Show();
      ticker = secretary->InputText();
      // The step remembers the stock: next time its pre-command fetches the quote at once. It is
      // written with the command runner's keyword, so that the runner carries it out.
      if (std::string script = secretary->ScriptFile(); !script.empty()) {
        platform::WriteProfileString(
            script, secretary->Label(), "BkgCommand",
            "GetStockPrice " + OneLine(ticker) + " " + OneLine(stock_name));
      }
    }
    // Cancelled: the quote is fetched with an empty ticker and name, as asked.
  } else {
    size_t blank = InStr(argument, " ");
    if (blank == 0) return;
    ticker = Left(argument, blank - 1);
    stock_name = Mid(argument, blank + 1);
  }

  std::string address = QuoteAddress(
      platform::GetSetting(platform::kApplication, "Outlook", "StockQuote", kDefaultStockQuote),
      ticker);
  if (address.empty()) return;

  secretary->Reset();
  secretary->SetMessage(ReplaceFirstNoCase(Text(50), "<StockName>", stock_name));
  secretary->SetTitle(Text(49));
  secretary->SetIcon("Bank");
  secretary->Show();

  std::string page = secretary->GetPage(address);
  // The quote line is the page's first line; a page of nothing but blanks and line breaks is no
  // answer at all.
  std::string line = page.substr(0, page.find_first_of("\r\n"));
  if (page.find_first_not_of(" \t\r\n") == std::string::npos) {
    secretary->SetIcon("StopSign");
    secretary->SetSound("Uh-oh!");
    secretary->SetExpression(4);
    secretary->SetMessage(Text(58));
    secretary->OkOnly();
    secretary->Show();
    secretary->Reset();
    secretary->SetResult(true);
    secretary->SetMessage("");
    return;
  }

  std::string price_text = Field(line, 2);
  double price = Val(price_text);
  std::string change_text = Field(line, 5);
  double change_size = Val(Mid(change_text, 2));
  // A move of roughly 3 % or more is said with "!".
  std::string mark = change_size != 0 && price / change_size < 33 ? "!" : ".";

  secretary->Reset();
  std::string change_words;
  char sign = change_text.empty() ? '\0' : change_text[0];
  if (sign == '+') {
    secretary->SetExpression(1);
    change_words = Text(52) + " " + Mid(change_text, 2) + mark;
  } else if (sign == '-') {
    secretary->SetExpression(4);
    change_words = Text(53) + " " + Mid(change_text, 2) + mark;
  } else {
    secretary->SetExpression(5);
    change_words = Text(54);
  }
  std::string message = ReplaceFirstNoCase(Text(51), "<Stock>", stock_name);
  message = ReplaceFirstNoCase(message, "<Price>", price_text);
  message = ReplaceFirstNoCase(message, "<Change>", change_words);
  secretary->SetMessage(message);
  if (InStr(message, "?", 2) > 0) {
    secretary->YesNo();
  } else {
    secretary->OkOnly();
  }
  secretary->Position(50, 50);
  secretary->Show();

  if (secretary->ReplyCode() == engine::kReplyYes) {
    std::string report = QuoteAddress(
        platform::GetSetting(platform::kApplication, "General", "StockReport", kDefaultStockReport),
        ticker);
    if (!report.empty()) {
      secretary->OpenDocument(report);
      secretary->Position(95, 95);
      secretary->SetMessage(ReplaceFirstNoCase(Text(55), "<Stock>", stock_name));
      secretary->Say();
    }
  }
  secretary->SetResult(true);
}

}  // namespace quillora::host
