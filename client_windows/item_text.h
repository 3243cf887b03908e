// An item as a reading pane or a read-only form shows it.
#pragma once

#include "client_windows/windows_internal.h"

namespace quillora::client_windows {

/// The item's text as shown: its Body, else its HTML body read as plain text; cut after
/// max_bytes with a line saying how much more there is (and cut set, when given).
std::string ItemBodyText(pim::Item& item, size_t max_bytes, bool* cut = nullptr);
/// Fills a text buffer with the item's headers (sender, recipients, subject, received time,
/// attachments) and its text; true when the text was cut.
bool FillItemText(GtkTextBuffer* buffer, pim::Item& item, size_t max_bytes);

}  // namespace quillora::client_windows
