// qlmail's item subcommands: items made and changed property by property, and shown whole.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "pim/outlook_model.h"

namespace quillora::qlmail {

/// Sets one property from a command-line assignment "NAME=VALUE": a built-in property by its
/// name (Start, DueDate, Importance, Email1Address, ...) or a short name for one (start, end,
/// due, reminder, recurrence, email, phone, street, ...), a recipient list (to, cc, bcc), or a
/// user property written "NAME:TYPE=VALUE" (TYPE text, number, date, yesno, currency, percent,
/// duration or keywords). Dates are read in every form ParseDate reads; a time alone, or a text
/// that is no date, is refused, as is a number that is no number. Error naming the assignment
/// and what is wrong with it; the item is then not changed by it.
void AssignProperty(pim::Item& item, std::string_view assignment);

/// A new item of the kind ("appointment", "task", ...) with the properties assigned, saved into
/// the folder (its kind's default folder when null). Error, with nothing saved, when the kind
/// is unknown or an assignment fails.
pim::ItemPtr AddItem(pim::Application& app, std::string_view kind, const pim::FolderPtr& folder,
                     const std::vector<std::string>& assignments);

/// Writes every property of the item, one "Name:\tvalue" line each with LF line ends, then a
/// blank line and its body. Addresses are shown with their names; control characters of the
/// item's texts (escape sequences among them) are shown as visible text, never passed on.
void ShowItem(pim::Item& item, std::ostream& out);

}  // namespace quillora::qlmail
