// An item's window on the desktop: a mail to read (headers, text, attachments to open or
// save), a mail to write (recipients with completion from Contacts, subject, text,
// attachments; Send, Save, Close), and a form for the properties of every other kind of item.
#include <glib/gstdio.h>

#include <vector>

#include "client_windows/item_text.h"
#include "client_windows/windows_internal.h"
#include "common/dates.h"
#include "common/text.h"
#include "pim/mail_text.h"

namespace quillora::client_windows {
namespace {

// A mail to read shows this much of its text at first (some twenty pages), and says how much
// more there is; the rest is a click away.
constexpr size_t kShownBodyBytes = 64 * 1024;
// What "Show the Whole Text" shows.
constexpr size_t kWholeBodyBytes = 64 * 1024 * 1024;
// A text being written is never cut: what the window holds is what is saved.
constexpr size_t kUncut = static_cast<size_t>(-1) / 2;
// Contacts offered for completion, and attachments listed with their own buttons.
constexpr long kMostContacts = 5000;
constexpr long kMostAttachmentRows = 50;

// The kind decides both the widget and the reading back: kYesNo becomes a check button, the other
// three become text entries, and Apply parses the entry's text as a date, as a number, or takes it
// as it stands.
enum class FieldKind { kText, kDate, kNumber, kYesNo };

// One row of the form. The label is shown and also opens the error message when the row cannot be
// read; the property is the name handed to GetProperty and SetProperty. Both pointers refer to
// string literals, so copies kept in fields_ stay valid after the vector from FieldsOf is gone.
struct FieldSpec {
  const char* label;
  const char* property;
  FieldKind kind;
};

// Rows appear in the form in the order given here, and Apply writes them back in that same order.
// Adding a row needs only an entry here, as long as its kind matches the property's value.
std::vector<FieldSpec> FieldsOf(int type) {
  using K = FieldKind;
  switch (type) {
    case pim::olAppointmentItem:
      return {{"Subject", "Subject", K::kText},
              {"Location", "Location", K::kText},
              {"Start", "Start", K::kDate},
              {"End", "End", K::kDate},
              {"All day event", "AllDayEvent", K::kYesNo},
              {"Reminder", "ReminderSet", K::kYesNo},
              {"Categories", "Categories", K::kText}};
    case pim::olTaskItem:
      return {{"Subject", "Subject", K::kText},
              {"Start date", "StartDate", K::kDate},
              {"Due date", "DueDate", K::kDate},
              {"Status", "Status", K::kNumber},
              {"% Complete", "PercentComplete", K::kNumber},
              {"Owner", "Owner", K::kText},
              {"Categories", "Categories", K::kText}};
    case pim::olContactItem:
      return {{"Full name", "FullName", K::kText},
              {"Job title", "JobTitle", K::kText},
              {"Company", "CompanyName", K::kText},
              {"E-mail", "Email1Address", K::kText},
              {"Business phone", "BusinessTelephoneNumber", K::kText},
              {"Home phone", "HomeTelephoneNumber", K::kText},
              {"Mobile phone", "MobileTelephoneNumber", K::kText},
              {"Street", "BusinessAddressStreet", K::kText},
              {"City", "BusinessAddressCity", K::kText},
              {"State", "BusinessAddressState", K::kText},
              {"Postal code", "BusinessAddressPostalCode", K::kText},
              {"Country", "BusinessAddressCountry", K::kText}};
    case pim::olJournalItem:
      return {
          {"Subject", "Subject", K::kText},       {"Entry type", "Type", K::kText},
          {"Start", "Start", K::kDate},           {"Duration (minutes)", "Duration", K::kNumber},
          {"Contacts", "ContactNames", K::kText}, {"Company", "CompanyName", K::kText}};
    // A note has no rows: MakeForm adds a text view for whatever type it is given, and for a note
    // that view is the whole form.
    case pim::olNoteItem:
      return {};
    default:
      return {{"Subject", "Subject", K::kText}};
  }
}

std::string TextOf(GtkWidget* entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

// Copies the buffer's whole text, from first to last position. GTK returns a newly allocated
// string, which has to be freed once it has been copied.
std::string BufferText(GtkWidget* view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out(text);
  g_free(text);
  return out;
}

// The constructor picks one of three layouts, and the members left null tell later code which one
// it was: to_ is set only for a mail being written, body_ for that and for the form, neither for a
// mail being read. Edits stay in the widgets until Apply copies them into item_; saving, sending
// or closing then goes through item_ and inspector_. User actions run inside desktop_.Act, and
// dirty_ records whether closing has to ask first.
class InspectorWindow : public ClientWindow {
 public:
  // The base class is initialised before inspector_, so DesktopName is read while the parameter
  // still holds the pointer that is moved afterwards.
  InspectorWindow(Desktop& desktop, pim::InspectorPtr inspector)
      : ClientWindow(desktop, inspector->DesktopName()), inspector_(std::move(inspector)) {
    // Taken before any widget is built, so the time reported after the first draw covers the
    // building of the window as well.
    gint64 started = g_get_monotonic_time();
    item_ = inspector_->CurrentItem();
    gtk_window_set_default_size(window(), 720, 560);
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box_), 6);
    gtk_container_add(GTK_CONTAINER(window_), box_);
    // CurrentItem may give null. The window then gets no title from the item and no content, only
    // the empty box.
    if (item_) SetTitle(desktop_.host().Caption(*item_));
    // The cast comes first because only mail has the reading and writing layouts; an item of any
    // other class falls through to the form.
    if (auto mail = std::dynamic_pointer_cast<pim::MailItem>(item_)) {
      if (mail->Sent()) {
        MakeReading(mail);
      } else {
        MakeWriting(mail);
      }
    } else if (item_) {
      MakeForm();
    }
    AfterFirstDraw(window_, [this, started] { NoteFirstScreen("inspector", title(), started); });
    gtk_widget_show_all(window_);
    gtk_window_present(window());
  }

  // The window's life hangs on the inspector: the methods below close the inspector and do not
  // destroy the window themselves, and this is where its state is reported.
  bool Follow() override { return inspector_->IsOpen(); }

  void Activated() override {
    desktop_.Act(window(), [this] { inspector_->Display(); });
  }

  void CloseAsked() override {
    desktop_.Act(window(), [this] {
      // dirty_ is set only by widgets and actions of the writing and form layouts, which exist
      // only when there is an item. That is why item_ can be used without a check in the Yes
      // branch. A mail being read never gets here.
      if (dirty_) {
        std::string subject = item_ ? OneLineText(item_->Subject(), 80) : "";
        int answer = Ask(window(),
                         "Do you want to save changes to \"" +
                             (subject.empty() ? std::string("Untitled") : subject) + "\"?",
                         {{"_Yes", GTK_RESPONSE_YES},
                          {"_No", GTK_RESPONSE_NO},
                          {"_Cancel", GTK_RESPONSE_CANCEL}});
        // The order matters: Apply must copy the widgets into the item before Save stores it, and
        // the inspector closes last. If a field cannot be read, Apply has already told the person
        // why, and the window stays open with the text as typed.
        if (answer == GTK_RESPONSE_YES) {
          if (!Apply()) return;
          item_->Save();
          inspector_->Close(pim::olSave);
        } else if (answer == GTK_RESPONSE_NO) {
          inspector_->Close(pim::olDiscard);
        }
        // Cancel, or dismissing the question, matches neither branch and leaves the inspector open
        // with dirty_ still set.
        return;
      }
      // Nothing was changed since the window opened or was last saved, so there is nothing to ask
      // and nothing to store.
      inspector_->Close(pim::olDiscard);
    });
  }

 private:
  // ---- a mail to read ----
  void MakeReading(const pim::MailItemPtr& mail) {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    // One handler serves three buttons: 0 replies, 1 replies to all, anything else forwards. It
    // holds its own pointer to the mail, and each button keeps a copy of the handler. The inner
    // function captures by reference, so it relies on Act running it before returning.
    auto answer = [this, mail](int how) {
      desktop_.Act(window(), [&] {
        pim::MailItemPtr reply = how == 0   ? mail->Reply()
                                 : how == 1 ? mail->ReplyAll()
                                            : mail->Forward();
        desktop_.OpenItem(reply);
      });
    };
    AddButton(bar, "_Reply", "<Control>r", [answer] { answer(0); });
    AddButton(bar, "Reply to _All", "<Control><Shift>r", [answer] { answer(1); });
    AddButton(bar, "_Forward", "<Control>f", [answer] { answer(2); });
    AddButton(bar, "_Delete", "<Control>d", [this] { DeleteItem(); });
    AddButton(bar, "_Close", "Escape", [this] { CloseAsked(); });
    gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
    // Widgets are stacked in box_ in the order they are packed, so this call has to stand between
    // the button bar and the text to put the attachments there.
    AddAttachmentRows();
    GtkWidget* view = gtk_text_view_new();
    Name(view, "Message");
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // A true result means that the text was cut at the limit, and only then is the extra button
    // made.
    if (FillItemText(buffer, *mail, kShownBodyBytes)) {
      GtkWidget* whole = Button("Show the _Whole Text", [] {});
      // The handler is connected after the button exists because it needs the button's own
      // pointer, which is why Button was given an empty action. The button is hidden, not
      // destroyed, as its click is still being handled at that moment.
      On(whole, "clicked", [this, buffer, whole] {
        desktop_.Act(window(), [&] {
          FillItemText(buffer, *item_, kWholeBodyBytes);
          gtk_widget_hide(whole);
        });
      });
      gtk_box_pack_start(GTK_BOX(bar), whole, FALSE, FALSE, 0);
    }
    PackScrolled(view);
    if (mail->UnRead()) {
      // Marked read once the window is on screen: saving a large mail takes a moment.
      g_idle_add(
          [](gpointer data) -> gboolean {
            // The flag is cleared first, since this source removes itself on return and the
            // destructor then has nothing to cancel. A failure to save is swallowed by Try:
            // reading the mail does not depend on it.
            auto* self = static_cast<InspectorWindow*>(data);
            self->mark_read_ = 0;
            auto mail = std::dynamic_pointer_cast<pim::MailItem>(self->item_);
            Try([&] {
              mail->SetUnRead(false);
              mail->Save();
            });
            return G_SOURCE_REMOVE;
          },
          this);
      // The idle call runs only from the main loop, so it cannot come before this assignment.
      mark_read_ = 1;
    }
  }

  void AddAttachmentRows() {
    auto attachments = item_->Attachments();
    long count = attachments ? attachments->Count() : 0;
    // Returning here leaves no empty frame in the window of a mail without attachments.
    if (count == 0) return;
    GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    // Attachments are numbered from 1, up to and including the count. With 60 of them, rows 1 to
    // 50 are made and the line below the list reads "and 10 more".
    for (long i = 1; i <= count && i <= kMostAttachmentRows; ++i) {
      pim::AttachmentPtr attachment = attachments->Item(i);
      // The name goes through SafeFileName once, here, and both buttons receive the result.
      // OpenAttachment joins it to a folder path and SaveAttachment proposes it as a file name, so
      // neither should be handed the raw FileName.
      std::string name = pim::SafeFileName(attachment->FileName());
      GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
      GtkWidget* label = gtk_label_new(OneLineText(name, 120).c_str());
      gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
      gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
      GtkWidget* open =
          Button("Open", [this, attachment, name] { OpenAttachment(attachment, name); });
      Name(open, ("Open " + OneLineText(name, 120)).c_str());
      GtkWidget* save =
          Button("Save As…", [this, attachment, name] { SaveAttachment(attachment, name); });
      Name(save, ("Save " + OneLineText(name, 120) + " as").c_str());
      // Widgets packed from the end fill the row from the right, so Save As, packed first, stands
      // at the edge and Open to its left.
      gtk_box_pack_end(GTK_BOX(row), save, FALSE, FALSE, 0);
      gtk_box_pack_end(GTK_BOX(row), open, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(list), row, FALSE, FALSE, 0);
    }
    if (count > kMostAttachmentRows) {
      gtk_box_pack_start(
          GTK_BOX(list),
          gtk_label_new(("and " + std::to_string(count - kMostAttachmentRows) + " more").c_str()),
          FALSE, FALSE, 0);
    }
    GtkWidget* frame = gtk_frame_new("Attachments");
    Name(frame, "Attachments");
    gtk_container_add(GTK_CONTAINER(frame), list);
    gtk_box_pack_start(GTK_BOX(box_), frame, FALSE, FALSE, 0);
  }

  // Writes an attachment's bytes to the path the person chose, and nowhere else.
  static void WriteAttachment(const pim::AttachmentPtr& attachment, const std::string& path) {
    // The size is passed along with the bytes, so zero bytes inside the data are written like any
    // others and do not end the file early.
    std::string bytes = attachment->Data();
    GError* error = nullptr;
    if (!g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                             &error)) {
      // The message belongs to the GError, so it is copied before the error is cleared.
      std::string why = error ? error->message : "cannot write it";
      g_clear_error(&error);
      throw pim::Error(path + ": " + why);
    }
  }

  void SaveAttachment(const pim::AttachmentPtr& attachment, const std::string& name) {
    desktop_.Act(window(), [&] {
      GtkWidget* dialog = gtk_file_chooser_dialog_new(
          "Save Attachment", window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
          "_Save", GTK_RESPONSE_ACCEPT, nullptr);
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, name.c_str());
      // The path stays empty when the person cancels or when the chooser has no local file name to
      // give, and then nothing is written. The dialog is destroyed before writing, so an exception
      // from WriteAttachment cannot leave it on the screen.
      std::string path;
      if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        if (chosen) path = chosen;
        g_free(chosen);
      }
      gtk_widget_destroy(dialog);
      if (!path.empty()) WriteAttachment(attachment, path);
    });
  }

  void OpenAttachment(const pim::AttachmentPtr& attachment, const std::string& name) {
    desktop_.Act(window(), [&] {
      // A file from mail may be a program: the person says yes to it first.
      int answer = Ask(window(),
                       "Open \"" + OneLineText(name, 120) +
                           "\"? Files that come with mail can harm your computer; open only "
                           "those you expect.",
                       {{"_Open", GTK_RESPONSE_YES}, {"_Cancel", GTK_RESPONSE_CANCEL}});
      // Any answer other than Open, a dismissed question included, returns before the attachment
      // is written to disk.
      if (answer != GTK_RESPONSE_YES) return;
      std::string folder = desktop_.host().ScratchFolder();
      std::string path = folder + "/" + name;
      // The file has to be complete before OpenDocument is given its path. A failed write throws,
      // and nothing is opened.
      WriteAttachment(attachment, path);
      if (!desktop_.host().OpenDocument(path)) throw pim::Error("no program opens " + name);
    });
  }

  // ---- a mail to write ----
  void MakeWriting(const pim::MailItemPtr& mail) {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    AddButton(bar, "_Send", "<Control>Return", [this] { SendMail(); });
    AddButton(bar, "Sa_ve", "<Control>s", [this] { SaveItem(); });
    AddButton(bar, "_Attach File…", "", [this] { AttachFile(); });
    AddButton(bar, "_Close", "Escape", [this] { CloseAsked(); });
    gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
    to_ = AddEntry(grid, 0, "To", Addresses(*mail, pim::olTo));
    cc_ = AddEntry(grid, 1, "Cc", Addresses(*mail, pim::olCC));
    bcc_ = AddEntry(grid, 2, "Bcc", Addresses(*mail, pim::olBCC));
    // Read back from the entries, not taken from Addresses, because AddEntry passes the value
    // through OneLineText, which may change it. Apply compares entry text with entry text, so an
    // untouched field compares equal.
    shown_to_ = TextOf(to_);
    shown_cc_ = TextOf(cc_);
    shown_bcc_ = TextOf(bcc_);
    subject_ = AddEntry(grid, 3, "Subject", mail->Subject());
    for (GtkWidget* entry : {to_, cc_, bcc_}) Complete(entry);
    gtk_box_pack_start(GTK_BOX(box_), grid, FALSE, FALSE, 0);
    attached_ = gtk_label_new("");
    Name(attached_, "Attached files");
    gtk_label_set_xalign(GTK_LABEL(attached_), 0);
    gtk_label_set_ellipsize(GTK_LABEL(attached_), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(box_), attached_, FALSE, FALSE, 0);
    // Called once while building, as the mail may already carry attachments when its window opens;
    // AttachFile calls it again after each addition.
    ShowAttached();
    body_ = gtk_text_view_new();
    Name(body_, "Message text");
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(body_), GTK_WRAP_WORD_CHAR);
    std::string body = ItemBodyText(*mail, kUncut);
    // The text is set before WatchChanges is connected, so filling the window does not count as an
    // edit and an untouched mail closes without a question.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(body_)), body.c_str(),
                             static_cast<gint>(body.size()));
    WatchChanges(body_);
    PackScrolled(body_);
    // A reply is written above the quoted text; a new mail starts with its recipients.
    gtk_widget_grab_focus(mail->To().empty() ? to_ : body_);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(GTK_TEXT_VIEW(body_)), &start);
    gtk_text_buffer_place_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(body_)), &start);
  }

  // The recipients of a type as the person reads and writes them: "Name <address>" each,
  // joined by "; ".
  static std::string Addresses(pim::MailItem& mail, int type) {
    std::string text;
    auto recipients = mail.Recipients();
    long count = recipients ? recipients->Count() : 0;
    for (long i = 1; i <= count; ++i) {
      pim::RecipientPtr r = recipients->Item(i);
      // Each call walks all the recipients and keeps one type, so the To, Cc and Bcc entries come
      // from three passes over the same list.
      if (r->Type() != type) continue;
      std::string name = r->Name(), address = r->Address();
      // With name N and address A this gives "N <A>". When the address is empty or the same as the
      // name, the name stands alone; when only the name is empty, the address does.
      std::string one = address.empty() || address == name ? name
                        : name.empty()                     ? address
                                                           : name + " <" + address + ">";
      if (!text.empty()) text += "; ";
      text += one;
    }
    return text;
  }

  // Puts a label in column 0 and its entry in column 1 of the row. The value is set before
  // WatchChanges connects, so that only later edits set dirty_.
  GtkWidget* AddEntry(GtkWidget* grid, int row, const char* label, const std::string& value) {
    GtkWidget* name = gtk_label_new(label);
    gtk_label_set_xalign(GTK_LABEL(name), 1);
    GtkWidget* entry = gtk_entry_new();
    Name(entry, label);
    gtk_entry_set_text(GTK_ENTRY(entry), OneLineText(value, 100000).c_str());
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_grid_attach(GTK_GRID(grid), name, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
    WatchChanges(entry);
    return entry;
  }

  void WatchChanges(GtkWidget* widget) {
    // A text view has no "changed" signal of its own; its buffer does. Check buttons report
    // through "toggled", and entries through "changed".
    if (GTK_IS_TEXT_VIEW(widget)) {
      On(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget)), "changed", [this] { dirty_ = true; });
    } else if (GTK_IS_TOGGLE_BUTTON(widget)) {
      On(widget, "toggled", [this] { dirty_ = true; });
    } else {
      On(widget, "changed", [this] { dirty_ = true; });
    }
  }

  // The contacts of the default Contacts folder, "Name <address>", offered as the person types
  // the recipient after the last ";".
  GtkListStore* Contacts() {
    // The list is built at the first call and shared by the three recipient entries. The pointer
    // is set before the folder is read, so if reading fails the rows gathered so far, perhaps
    // none, are kept and the folder is not tried again.
    if (contacts_) return contacts_;
    contacts_ = gtk_list_store_new(1, G_TYPE_STRING);
    Try([&] {
      pim::FolderPtr folder = desktop_.ns().GetDefaultFolder(pim::olFolderContacts);
      auto list = desktop_.host().OpenItemList(folder, {});
      long count = std::min(list->Count(), kMostContacts);
      for (long i = 0; i < count; ++i) {
        const auto& row = list->Row(i);
        // The name is taken from cell 0 and the address from cell 2, so a shorter row cannot be
        // read. Contacts without an address are left out, as there is nothing to send to.
        if (row.cells.size() < 3) continue;
        std::string name = OneLineText(row.cells[0].ToText(), 120);
        std::string address = OneLineText(row.cells[2].ToText(), 120);
        if (address.empty()) continue;
        std::string text = name.empty() ? address : name + " <" + address + ">";
        GtkTreeIter iter;
        gtk_list_store_append(contacts_, &iter);
        gtk_list_store_set(contacts_, &iter, 0, text.c_str(), -1);
      }
    });
    return contacts_;
  }

  // Gives the recipient being typed: for "Ann; Bo" the text after the last ";" is " Bo", which
  // becomes "bo". Text without a ";" is one piece, and text that ends in ";" gives an empty one.
  static std::string LastPiece(const std::string& text) {
    size_t at = text.rfind(';');
    return LCase(Trim(at == std::string::npos ? text : text.substr(at + 1)));
  }

  void Complete(GtkWidget* entry) {
    GtkEntryCompletion* completion = gtk_entry_completion_new();
    gtk_entry_completion_set_model(completion, GTK_TREE_MODEL(Contacts()));
    gtk_entry_completion_set_text_column(completion, 0);
    // GTK would by default compare the whole entry with the start of each row, which fails from
    // the second recipient on. This looks for the last piece anywhere in the row, so "smi" finds a
    // surname or a part of an address. An empty piece matches nothing, which keeps the list from
    // opening right after a ";".
    gtk_entry_completion_set_match_func(
        completion,
        [](GtkEntryCompletion* completion, const gchar*, GtkTreeIter* iter, gpointer) -> gboolean {
          GtkWidget* entry = gtk_entry_completion_get_entry(completion);
          std::string piece = LastPiece(gtk_entry_get_text(GTK_ENTRY(entry)));
          if (piece.empty()) return FALSE;
          gchar* text = nullptr;
          gtk_tree_model_get(gtk_entry_completion_get_model(completion), iter, 0, &text, -1);
          std::string candidate = LCase(text ? text : "");
          g_free(text);
          return candidate.find(piece) != std::string::npos;
        },
        nullptr, nullptr);
    g_signal_connect(completion, "match-selected",
                     G_CALLBACK(+[](GtkEntryCompletion* completion, GtkTreeModel* model,
                                    GtkTreeIter* iter, gpointer) -> gboolean {
                       GtkWidget* entry = gtk_entry_completion_get_entry(completion);
                       std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
                       // Only the last piece is replaced. With "Ann; bo" typed and "Bo <B>"
                       // chosen, "Ann;" is kept and the entry becomes "Ann; Bo <B>; ", ready for
                       // the next recipient.
                       size_t at = text.rfind(';');
                       std::string kept =
                           at == std::string::npos ? "" : text.substr(0, at + 1) + " ";
                       gchar* chosen = nullptr;
                       gtk_tree_model_get(model, iter, 0, &chosen, -1);
                       std::string result = kept + (chosen ? chosen : "") + "; ";
                       g_free(chosen);
                       gtk_entry_set_text(GTK_ENTRY(entry), result.c_str());
                       gtk_editable_set_position(GTK_EDITABLE(entry), -1);
                       // TRUE stops GTK's own handler, which would replace the entire entry with
                       // the chosen row and lose the recipients before it.
                       return TRUE;
                     }),
                     nullptr);
    gtk_entry_set_completion(GTK_ENTRY(entry), completion);
    // The entry holds its own reference to the completion, so the one from its creation is given
    // up here.
    g_object_unref(completion);
  }

  void ShowAttached() {
    if (!attached_) return;
    auto attachments = item_->Attachments();
    long count = attachments ? attachments->Count() : 0;
    std::string names;
    // The label names at most the first 50 attachments and ends in "and more" beyond that;
    // OneLineText then limits the whole line.
    for (long i = 1; i <= count && i <= kMostAttachmentRows; ++i) {
      if (!names.empty()) names += "; ";
      names += pim::SafeFileName(attachments->Item(i)->FileName());
    }
    if (count > kMostAttachmentRows) names += "; and more";
    gtk_label_set_text(GTK_LABEL(attached_),
                       names.empty() ? "" : OneLineText("Attached: " + names, 400).c_str());
  }

  void AttachFile() {
    desktop_.Act(window(), [this] {
      GtkWidget* dialog = gtk_file_chooser_dialog_new(
          "Attach File", window(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
          "_Attach", GTK_RESPONSE_ACCEPT, nullptr);
      std::string path;
      if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (chosen) path = chosen;
        g_free(chosen);
      }
      gtk_widget_destroy(dialog);
      if (path.empty()) return;
      // The file goes into the item at once, not through Apply. No watched widget changes, so
      // dirty_ has to be set by hand for closing to ask about it.
      item_->Attachments()->Add(path);
      dirty_ = true;
      ShowAttached();
    });
  }

  // Puts what the person wrote into the item; false (and says why) when a field cannot be read.
  bool Apply() {
    try {
      // A set to_ marks the writing layout, where the other mail widgets exist too. The form's
      // rows below are for all other items.
      if (auto mail = std::dynamic_pointer_cast<pim::MailItem>(item_); mail && to_) {
        // Recipients left as they were shown keep what the client knows of them.
        if (TextOf(to_) != shown_to_) mail->SetTo(TextOf(to_));
        if (TextOf(cc_) != shown_cc_) mail->SetCC(TextOf(cc_));
        if (TextOf(bcc_) != shown_bcc_) mail->SetBCC(TextOf(bcc_));
        mail->SetSubject(TextOf(subject_));
        mail->SetBody(BufferText(body_));
        return true;
      }
      // Each row is written back, changed or not. The first one that cannot be read throws, which
      // ends the loop, shows the message and makes Apply return false, so callers stop before
      // saving.
      for (const auto& [spec, widget] : fields_) {
        Value value;
        if (spec.kind == FieldKind::kYesNo) {
          value = Value(static_cast<bool>(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))));
        } else {
          std::string text = Trim(TextOf(widget));
          if (spec.kind == FieldKind::kDate) {
            // An empty entry is a valid answer and stores NoDate, which is how a date is removed;
            // only text that ParseDate rejects is an error.
            auto date = text.empty() ? std::optional<Date>(NoDate()) : ParseDate(text);
            if (!date)
              throw pim::Error(std::string(spec.label) + ": \"" + text + "\" is not a date");
            value = Value(*date);
          } else if (spec.kind == FieldKind::kNumber) {
            // An empty entry counts as 0, so clearing a number field never stops a save.
            auto number = text.empty() ? std::optional<double>(0) : ParseNumber(text);
            if (!number)
              throw pim::Error(std::string(spec.label) + ": \"" + text + "\" is not a number");
            value = Value(*number);
          } else {
            value = Value(text);
          }
        }
        item_->SetProperty(spec.property, value);
      }
      if (body_) item_->SetBody(BufferText(body_));
      return true;
    } catch (const std::exception& e) {
      Tell(window(), e.what(), true);
      return false;
    }
  }

  void SendMail() {
    desktop_.Act(window(), [this] {
      auto mail = std::dynamic_pointer_cast<pim::MailItem>(item_);
      if (!mail || !Apply()) return;
      mail->Send();  // into the Outbox; the window closes with it
      // Cleared only after Send has returned: if it throws, the edits still count as unsaved.
      // SendSoon comes last, once the mail has been handed over.
      dirty_ = false;
      desktop_.SendSoon();
    });
  }

  void SaveItem() {
    desktop_.Act(window(), [this] {
      if (!Apply()) return;
      item_->Save();
      dirty_ = false;
      // The caption is made from the item, and Apply may just have changed what it is made from,
      // so the title is set again.
      SetTitle(desktop_.host().Caption(*item_));
    });
  }

  void DeleteItem() {
    desktop_.Act(window(), [this] {
      item_->Delete();
      // Closes with olDiscard, so that edits left in the window are not stored in an item that has
      // just been deleted.
      inspector_->Close(pim::olDiscard);
    });
  }

  // ---- a form for any other item ----
  void MakeForm() {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    AddButton(bar, "Save and _Close", "<Control>Return", [this] {
      desktop_.Act(window(), [this] {
        // A field that cannot be read leaves the window open. Otherwise the item is saved before
        // the inspector closes, and dirty_ is already false by then.
        if (!Apply()) return;
        item_->Save();
        dirty_ = false;
        inspector_->Close(pim::olSave);
      });
    });
    AddButton(bar, "Sa_ve", "<Control>s", [this] { SaveItem(); });
    AddButton(bar, "_Delete", "<Control>d", [this] { DeleteItem(); });
    AddButton(bar, "_Close", "Escape", [this] { CloseAsked(); });
    gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
    int row = 0;
    for (const FieldSpec& spec : FieldsOf(TypeOf())) {
      Value value;
      // A property that cannot be read leaves the value as constructed, so its row still appears
      // and the rest of the form is built.
      Try([&] { value = item_->GetProperty(spec.property); });
      GtkWidget* widget = nullptr;
      if (spec.kind == FieldKind::kYesNo) {
        widget = gtk_check_button_new_with_label(spec.label);
        // Anything but a true boolean shows as unticked, including a property that could not be
        // read.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget),
                                     value.IsBoolean() && value.ToBoolean());
        Name(widget, spec.label);
        gtk_grid_attach(GTK_GRID(grid), widget, 1, row, 1, 1);
        WatchChanges(widget);
      } else {
        // Numbers are turned into a double before formatting, the same type that Apply stores
        // after parsing the entry.
        std::string text = spec.kind == FieldKind::kNumber && value.IsNumber()
                               ? ValueText(Value(static_cast<double>(value.ToNumber())))
                               : ValueText(value);
        widget = AddEntry(grid, row, spec.label, text);
      }
      // The widget is kept together with its spec so that Apply knows how to read it and which
      // property to write.
      fields_.emplace_back(spec, widget);
      ++row;
    }
    gtk_box_pack_start(GTK_BOX(box_), grid, FALSE, FALSE, 0);
    body_ = gtk_text_view_new();
    Name(body_, TypeOf() == pim::olNoteItem ? "Note" : "Notes");
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(body_), GTK_WRAP_WORD_CHAR);
    std::string body = ItemBodyText(*item_, kUncut);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(body_)), body.c_str(),
                             static_cast<gint>(body.size()));
    WatchChanges(body_);
    PackScrolled(body_);
  }

  // Class and FieldsOf use two separate sets of constants, and this maps the one to the other. The
  // form is never built for a MailItem, so olMailItem here stands for any class not listed, and
  // FieldsOf answers it with a Subject row alone.
  int TypeOf() {
    switch (item_->Class()) {
      case pim::olAppointment:
        return pim::olAppointmentItem;
      case pim::olContact:
        return pim::olContactItem;
      case pim::olTask:
        return pim::olTaskItem;
      case pim::olJournal:
        return pim::olJournalItem;
      case pim::olNote:
        return pim::olNoteItem;
      case pim::olPost:
        return pim::olPostItem;
      default:
        return pim::olMailItem;
    }
  }

  // ---- shared ----
  void AddButton(GtkWidget* bar, const char* label, const char* key, std::function<void()> action) {
    GtkWidget* button = Button(label, std::move(action));
    // An empty key, as for attaching a file, makes a button without a shortcut. Text that GTK
    // cannot parse leaves keyval at 0 and has the same effect.
    if (key && *key) {
      guint keyval = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(key, &keyval, &mods);
      if (keyval)
        gtk_widget_add_accelerator(button, "clicked", keys_, keyval, mods, GTK_ACCEL_VISIBLE);
    }
    gtk_box_pack_start(GTK_BOX(bar), button, FALSE, FALSE, 0);
  }

  void PackScrolled(GtkWidget* view) {
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    // The view takes all the height that the bars and fields above it leave, and scrolls within
    // it.
    gtk_box_pack_start(GTK_BOX(box_), scroll, TRUE, TRUE, 0);
  }

  // For steps the window can do without: marking a mail read, loading the contacts, reading one
  // property. The exception is dropped without a message, so a save or send that the person asked
  // for does not belong in here.
  template <class F>
  static void Try(F&& step) {
    try {
      step();
    } catch (const std::exception&) {
    }
  }

  pim::InspectorPtr inspector_;
  // Null when the inspector has no current item; no layout is built then.
  pim::ItemPtr item_;
  GtkWidget* box_ = nullptr;
  GtkWidget* to_ = nullptr;
  GtkWidget* cc_ = nullptr;
  GtkWidget* bcc_ = nullptr;
  GtkWidget* subject_ = nullptr;
  GtkWidget* body_ = nullptr;
  GtkWidget* attached_ = nullptr;
  // The recipient entries as first filled, against which Apply decides whether to set the
  // recipients anew.
  std::string shown_to_, shown_cc_, shown_bcc_;
  // This window's own reference, given up in the destructor; the completions hold theirs
  // separately.
  GtkListStore* contacts_ = nullptr;
  std::vector<std::pair<FieldSpec, GtkWidget*>> fields_;
  bool dirty_ = false;
  int mark_read_ = 0;  // an idle call to mark the mail read is pending

 public:
  ~InspectorWindow() override {
    // The idle call carries a bare pointer to this window. If the window goes before the call has
    // run, it must be removed, or it would use a destroyed object.
    if (mark_read_) g_idle_remove_by_data(this);
    if (contacts_) g_object_unref(contacts_);
  }
};

}  // namespace

std::unique_ptr<ClientWindow> MakeInspectorWindow(Desktop& desktop, pim::InspectorPtr inspector) {
  return std::make_unique<InspectorWindow>(desktop, std::move(inspector));
}

}  // namespace quillora::client_windows
