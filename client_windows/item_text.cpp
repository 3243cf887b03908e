// An item as a reading pane or a read-only form shows it: its headers, then its text.
#include "client_windows/item_text.h"

#include "common/text.h"
#include "pim/mail_text.h"

namespace quillora::client_windows {
namespace {

// An empty value adds no line, so FillItemText can pass each field untested. Each insertion moves
// the iterator past the new text, so one iterator serves all four. The "header" tag must already
// be in the buffer's table.
void Header(GtkTextBuffer* buffer, const char* name, const std::string& value) {
  if (value.empty()) return;
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert_with_tags_by_name(buffer, &end, name, -1, "header", nullptr);
  gtk_text_buffer_insert(buffer, &end, ": ", -1);
  gtk_text_buffer_insert(buffer, &end, value.c_str(), -1);
  gtk_text_buffer_insert(buffer, &end, "\n", -1);
}

}  // namespace

std::string ItemBodyText(pim::Item& item, size_t max_bytes, bool* cut) {
  std::string body = item.Body();
  // True for an empty body as well as a blank one. An item that is neither mail nor post, or has
  // no HTML, keeps the body it had.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
    // An HTML body is read as text: nothing it refers to is fetched, nothing in it runs.
    std::string html;
    if (auto* mail = dynamic_cast<pim::MailItem*>(&item)) html = mail->HTMLBody();
    if (auto* post = dynamic_cast<pim::PostItem*>(&item)) html = post->HTMLBody();
    if (!html.empty()) body = pim::HtmlToText(html, max_bytes);
  }
  std::string note;
  if (body.size() > max_bytes) {
    // Worked out before the resize loses the full size, and rounded down: 70000 bytes with a limit
    // of 65536 leave 4464, told as 4 KB.
    note = "\n\n[" + std::to_string((body.size() - max_bytes) / 1024) +
           " KB more of this text are not shown here]";
    // Cut where a character begins, not inside one.
    size_t at = max_bytes;
    while (at > 0 && (static_cast<unsigned char>(body[at]) & 0xC0) == 0x80) --at;
    // With max_bytes 10 and a three-byte character in bytes 9 to 11, the loop steps back from 10
    // to 9, so the whole character goes.
    body.resize(at);
    // Only ever set to true, so the caller must start it at false.
    if (cut) *cut = true;
  }
  return BodyText(body) + note;
}

bool FillItemText(GtkTextBuffer* buffer, pim::Item& item, size_t max_bytes) {
  gtk_text_buffer_set_text(buffer, "", 0);
  // Clearing the text leaves the tag table as it was, so a buffer filled before already has the
  // tag, and tag names must be unique.
  if (!gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "header")) {
    gtk_text_buffer_create_tag(buffer, "header", "weight", PANGO_WEIGHT_BOLD, nullptr);
  }
  if (auto* mail = dynamic_cast<pim::MailItem*>(&item)) {
    std::string from = mail->SenderName();
    std::string address = mail->SenderEmailAddress();
    if (!address.empty() && address != from) from += " <" + address + ">";
    Header(buffer, "From", OneLineText(from));
    Header(buffer, "To", RecipientsText(mail->To()));
    Header(buffer, "Cc", RecipientsText(mail->CC()));
    Header(buffer, "Subject", OneLineText(mail->Subject(), 1000));
    Header(buffer, "Received", ValueText(Value(mail->ReceivedTime())));
  } else {
    Header(buffer, "Subject", OneLineText(item.Subject(), 1000));
  }
  auto attachments = item.Attachments();
  long count = attachments ? attachments->Count() : 0;
  std::string names;
  // Item counts from 1. With 120 attachments, the first 50 are named and "; and 70 more" follows.
  for (long i = 1; i <= count && i <= 50; ++i) {
    if (!names.empty()) names += "; ";
    names += OneLineText(pim::SafeFileName(attachments->Item(i)->FileName()), 80);
  }
  if (count > 50) names += "; and " + std::to_string(count - 50) + " more";
  Header(buffer, "Attachments", names);
  GtkTextIter end;
  // Fetched only after the last Header call, because changing the buffer invalidates earlier
  // iterators.
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert(buffer, &end, "\n", -1);
  bool cut = false;
  std::string body = ItemBodyText(item, max_bytes, &cut);
  gtk_text_buffer_insert(buffer, &end, body.c_str(), static_cast<gint>(body.size()));
  return cut;
}

}  // namespace quillora::client_windows
