// The balloon's window on the drawing thread.
#include "engine/desktop/balloon.h"

#include <algorithm>

#include "engine/desktop/work_area.h"

namespace quillora::engine::desktop {
namespace {

constexpr int kGap = 8;
constexpr size_t kLongMessage = 2000;  // longer messages scroll in a text view of their own
constexpr size_t kMostNameChars = 120;
constexpr int kLineHeight = 20;  // a line of the message, generously, in logical pixels

const char* ButtonText(int reply) {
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

// The icons the scripts name, as the desktop's icon theme calls them.
const char* ThemeIcon(const std::string& icon) {
  struct Named {
    const char* script;
    const char* theme;
  };
  static const Named names[] = {
      {"Mail", "mail-unread"},
      {"Calendar", "x-office-calendar"},
      {"Tasks", "view-list"},
      {"Journal", "accessories-text-editor"},
      {"Contacts", "x-office-address-book"},
      {"Notes", "text-x-generic"},
      {"Trash", "user-trash"},
      {"Phone", "call-start"},
      {"Outlook", "mail-client"},
      {"Cash", "accessories-calculator"},
      {"Bank", "accessories-calculator"},
      {"Folder", "folder"},
      {"Quill", "quillora"},
      {"Question", "dialog-question"},
      {"Warning", "dialog-warning"},
      {"Error", "dialog-error"},
  };
  for (const auto& name : names) {
    if (g_ascii_strcasecmp(name.script, icon.c_str()) == 0) return name.theme;
  }
  return "dialog-information";
}

// "|" breaks a line in the persona's texts.
std::string Lines(const std::string& text) {
  std::string out = text;
  std::replace(out.begin(), out.end(), '|', '\n');
  return out;
}

// A text made valid UTF-8 for the toolkit (which refuses anything else).
std::string Valid(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = made;
  g_free(made);
  return out;
}

std::string AccessibleName(const std::string& text) {
  std::string name = Valid(Lines(text));
  std::replace(name.begin(), name.end(), '\n', ' ');
  if (g_utf8_strlen(name.c_str(), -1) > static_cast<glong>(kMostNameChars)) {
    const char* end = g_utf8_offset_to_pointer(name.c_str(), kMostNameChars);
    name = std::string(name.c_str(), end) + "...";
  }
  return name;
}

void Name(GtkWidget* widget, const std::string& name) {
  if (AtkObject* accessible = gtk_widget_get_accessible(widget)) {
    atk_object_set_name(accessible, name.c_str());
  }
}

GtkWidget* Scrolled(GtkWidget* child, int most_height) {
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), most_height);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_container_add(GTK_CONTAINER(scrolled), child);
  return scrolled;
}

std::string TextOf(GtkWidget* text_view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

GtkWidget* TextView(const std::string& text, bool editable, const std::string& name) {
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), editable);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), editable);
  // Tab moves on to the next part of the window rather than typing a tab.
  gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(view), FALSE);
  std::string valid = Valid(text);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), valid.c_str(),
                           static_cast<gint>(valid.size()));
  Name(view, name);
  return view;
}

}  // namespace

Balloon::Balloon(const View& view, const std::string& name, Answered answered)
    : view_(view), answered_(std::move(answered)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  std::string title = Valid(view_.title.empty() ? name : view_.title);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, !view_.WaitsForAnswer());
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_role(window, "balloon");
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

  // Sizes that fit the screen the persona is on, down to 640 by 480.
  GdkRectangle area = WorkArea(window_, 0, 0);
  int width = std::clamp(area.width - 2 * kGap, 200, 460);
  // What is left of the screen's height once the title, the buttons and the margins have
  // theirs is shared by the message and the list or field, each scrolling within its part.
  int most_height = std::max(40, (area.height - 120) * 2 / 5);

  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_OUT);
  gtk_container_add(GTK_CONTAINER(window_), frame);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_widget_set_size_request(box, std::min(width, 320), -1);
  gtk_container_add(GTK_CONTAINER(frame), box);

  GtkWidget* heading = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  if (!view_.icon.empty()) {
    GtkWidget* image = nullptr;
    if (g_file_test(view_.icon.c_str(), G_FILE_TEST_IS_REGULAR)) {
      GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_size(view_.icon.c_str(), 32, 32, nullptr);
      if (icon) {
        image = gtk_image_new_from_pixbuf(icon);
        g_object_unref(icon);
      }
    } else {
      const char* theme_name = ThemeIcon(view_.icon);
      if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), theme_name)) {
        image = gtk_image_new_from_icon_name(theme_name, GTK_ICON_SIZE_DND);
      }
    }
    if (image) {
      Name(image, view_.icon);
      gtk_box_pack_start(GTK_BOX(heading), image, FALSE, FALSE, 0);
    }
  }
  if (!view_.brief) {
    GtkWidget* label = gtk_label_new(nullptr);
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", title.c_str());
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
    gtk_box_pack_start(GTK_BOX(heading), label, TRUE, TRUE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
  if (!view_.message.empty()) {
    gtk_box_pack_start(GTK_BOX(box), MessageView(view_.message, most_height), TRUE, TRUE, 0);
  }
  if (view_.form) {
    AddForm(box);
  } else {
    if (!view_.entries.empty()) AddList(box, most_height);
    if (view_.has_input_field) AddField(box, most_height);
  }
  AddButtons(box);
  gtk_widget_show_all(frame);
}

Balloon::~Balloon() {
  done_ = true;
  gtk_widget_destroy(window_);
}

GtkWidget* Balloon::MessageView(const std::string& text, int most_height) {
  std::string lines = Lines(text);
  if (lines.size() > kLongMessage) {
    // A text view works out its height after it is shown: it is given its whole part at once.
    GtkWidget* scrolled = Scrolled(TextView(lines, false, AccessibleName(text)), most_height);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), most_height);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), FALSE);
    return scrolled;
  }
  std::string lines_text = Valid(lines);
  GtkWidget* label = gtk_label_new(lines_text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  // A message that fits its part as it is stands alone (the common case, and the quick one);
  // a longer one scrolls within its part.
  size_t rows = 1 + static_cast<size_t>(std::count(lines_text.begin(), lines_text.end(), '\n')) +
                static_cast<size_t>(g_utf8_strlen(lines_text.c_str(), -1)) / 40;
  if (static_cast<int>(rows) * kLineHeight <= most_height) return label;
  GtkWidget* scrolled = Scrolled(label, most_height);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_NONE);
  return scrolled;
}

void Balloon::AddList(GtkWidget* box, int most_height) {
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT);
  GtkTreeIter iter;
  for (size_t i = 0; i < view_.entries.size(); ++i) {
    gtk_list_store_insert_with_values(store, &iter, -1, 0, Valid(view_.entries[i]).c_str(), 1,
                                      view_.marked[i] ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL,
                                      -1);
  }
  list_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  // Marked entries stand out in bold type; their text is the entry's own.
  GtkTreeViewColumn* column =
      gtk_tree_view_column_new_with_attributes("", cell, "text", 0, "weight", 1, nullptr);
  gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_expand(column, TRUE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(list_), column);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list_), FALSE);
  gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(list_), TRUE);  // a long list stays quick
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(list_), TRUE);
  Name(list_, "Choices");
  g_signal_connect(list_, "row-activated", G_CALLBACK(OnRowActivated), this);
  int selected = view_.preselected >= 0 ? view_.preselected : 0;
  GtkTreePath* path = gtk_tree_path_new_from_indices(selected, -1);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(list_), path, nullptr, FALSE);
  gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(list_), path, nullptr, TRUE, 0.5, 0);
  gtk_tree_path_free(path);
  GtkWidget* scrolled = Scrolled(list_, most_height);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled),
                                             std::min<int>(most_height, 28 * view_.entries.size()));
  gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
}

void Balloon::AddField(GtkWidget* box, int most_height) {
  std::string prompt = view_.message.empty() ? "Input" : AccessibleName(view_.message);
  if (view_.input_style == 9) {
    text_ = TextView(view_.input_text, !view_.read_only, prompt);
    GtkWidget* scrolled = Scrolled(text_, most_height);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled),
                                               std::min(most_height, 120));
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), FALSE);
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
    return;
  }
  entry_ = gtk_entry_new();
  std::string text = Valid(view_.input_text);
  gtk_entry_set_text(GTK_ENTRY(entry_), text.c_str());
  gtk_editable_set_editable(GTK_EDITABLE(entry_), !view_.read_only);
  gtk_entry_set_activates_default(GTK_ENTRY(entry_), TRUE);
  Name(entry_, prompt);
  gtk_box_pack_start(GTK_BOX(box), entry_, FALSE, FALSE, 0);
}

void Balloon::AddForm(GtkWidget* box) {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  const std::pair<const char*, std::string> rows[] = {{"Caller", view_.form_fields.caller},
                                                      {"Company", view_.form_fields.company},
                                                      {"Phone", view_.form_fields.phone}};
  int row = 0;
  for (const auto& [label, value] : rows) {
    GtkWidget* name = gtk_label_new((std::string(label) + ":").c_str());
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    GtkWidget* shown = gtk_label_new(Valid(value).c_str());
    gtk_label_set_xalign(GTK_LABEL(shown), 0);
    gtk_label_set_selectable(GTK_LABEL(shown), TRUE);
    Name(shown, label);
    gtk_grid_attach(GTK_GRID(grid), name, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), shown, 1, row, 1, 1);
    ++row;
  }
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  GtkWidget* notes_label = gtk_label_new_with_mnemonic("Call _notes:");
  gtk_label_set_xalign(GTK_LABEL(notes_label), 0);
  gtk_box_pack_start(GTK_BOX(box), notes_label, FALSE, FALSE, 0);
  text_ = TextView(view_.form_fields.notes, true, "Call notes");
  gtk_label_set_mnemonic_widget(GTK_LABEL(notes_label), text_);
  GtkWidget* scrolled = Scrolled(text_, 120);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 60);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), FALSE);
  gtk_box_pack_start(GTK_BOX(box), scrolled, FALSE, FALSE, 0);
  GtkWidget* statuses = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GSList* group = nullptr;
  int status = std::clamp(view_.form_fields.status, 0, 2);
  for (int i = 0; i < 3; ++i) {
    std::string label(kCallStatusNames[i]);
    statuses_[i] = gtk_radio_button_new_with_label(group, label.c_str());
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(statuses_[i]));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(statuses_[i]), i == status);
    gtk_box_pack_start(GTK_BOX(statuses), statuses_[i], FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), statuses, FALSE, FALSE, 0);
}

void Balloon::AddButtons(GtkWidget* box) {
  std::vector<int> replies = ButtonReplies(view_.buttons);
  if (replies.empty() && (view_.form || !view_.entries.empty())) replies = {kReplyOk};
  if (replies.empty()) return;
  GtkWidget* row = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(row), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(row), 6);
  int wanted = view_.default_reply != kReplyNone ? view_.default_reply : replies.front();
  for (int reply : replies) {
    GtkWidget* button = gtk_button_new_with_label(ButtonText(reply));
    g_object_set_data(G_OBJECT(button), "reply", GINT_TO_POINTER(reply));
    g_signal_connect(button, "clicked", G_CALLBACK(OnButton), this);
    gtk_widget_set_can_default(button, TRUE);
    gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    if (reply == wanted) default_button_ = button;
  }
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
}

void Balloon::ShowBeside(const GdkRectangle& persona, bool take_focus) {
  GtkWindow* window = GTK_WINDOW(window_);
  // The keyboard starts in the list or the field when there is one, else on the default.
  GtkWidget* first = nullptr;
  if (default_button_) {
    gtk_window_set_default(window, default_button_);
    first = list_                        ? list_
            : entry_ && !view_.read_only ? entry_
            : text_ && !view_.read_only  ? text_
                                         : default_button_;
  }
  gtk_window_set_accept_focus(window, take_focus);
  gtk_window_set_focus_on_map(window, take_focus);
  persona_ = persona;
  GtkRequisition natural;
  gtk_widget_get_preferred_size(window_, nullptr, &natural);
  Place(natural.width, natural.height);
  if (!placing_) {
    // Should the balloon grow once shown (a text worked out late), it is placed again.
    g_signal_connect(window_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
    placing_ = true;
  }
  gtk_widget_show(window_);
  if (first) gtk_widget_grab_focus(first);
  if (view_.alert > 0) gtk_window_set_urgency_hint(window, TRUE);
  if (take_focus) gtk_window_present(window);
}

void Balloon::OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<Balloon*>(data);
  if (allocation->width == self->placed_w_ && allocation->height == self->placed_h_) return;
  self->Place(allocation->width, allocation->height);
}

void Balloon::Place(int natural_w, int natural_h) {
  GtkWindow* window = GTK_WINDOW(window_);
  const GdkRectangle& persona = persona_;
  placed_w_ = natural_w;
  placed_h_ = natural_h;
  GdkRectangle area = WorkArea(window_, persona.x, persona.y);
  int w = std::min(natural_w, area.width), h = std::min(natural_h, area.height);
  // Beside the persona: to its left where there is room, else to its right; bottoms level.
  int x = persona.x - w - kGap;
  if (x < area.x) x = persona.x + persona.width + kGap;
  if (x + w > area.x + area.width) x = area.x + area.width - w;
  int y = persona.y + persona.height - h;
  x = std::clamp(x, area.x, std::max(area.x, area.x + area.width - w));
  y = std::clamp(y, area.y, std::max(area.y, area.y + area.height - h));
  gtk_window_move(window, x, y);
}

Answer Balloon::Collect(int reply, bool end_script) const {
  quillora::engine::Answer answer;
  answer.reply = reply;
  answer.end_script = end_script;
  answer.input_text = view_.input_text;
  answer.call_notes = view_.form_fields.notes;
  answer.call_status = view_.form_fields.status;
  if (list_) {
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(list_), &path, nullptr);
    if (path) {
      answer.choice_index = gtk_tree_path_get_indices(path)[0];
      gtk_tree_path_free(path);
    }
  }
  if (entry_) answer.input_text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (text_ && !view_.form) answer.input_text = TextOf(text_);
  if (view_.form) {
    answer.call_notes = TextOf(text_);
    for (int i = 0; i < 3; ++i) {
      if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(statuses_[i]))) answer.call_status = i;
    }
  }
  return answer;
}

void Balloon::Finish(int reply, bool end_script) {
  if (done_) return;
  done_ = true;
  quillora::engine::Answer answer = Collect(reply, end_script);
  answer.answered = true;
  answered_(answer);
}

void Balloon::OnButton(GtkButton* button, gpointer data) {
  auto* self = static_cast<Balloon*>(data);
  self->Finish(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "reply")), false);
}

void Balloon::OnRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer data) {
  auto* self = static_cast<Balloon*>(data);
  if (self->default_button_) {
    self->Finish(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self->default_button_), "reply")),
                 false);
  }
}

gboolean Balloon::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<Balloon*>(data);
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  // Escape is the Cancel button where the window has one; elsewhere it ends the script, as it
  // does in the terminal.
  std::vector<int> replies = ButtonReplies(self->view_.buttons);
  bool has_cancel = std::find(replies.begin(), replies.end(), kReplyCancel) != replies.end();
  self->Finish(kReplyCancel, !has_cancel);
  return TRUE;
}

gboolean Balloon::OnDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
  GdkEventKey escape{};
  escape.keyval = GDK_KEY_Escape;
  OnKey(widget, &escape, data);
  return TRUE;  // the window goes when the engine takes it away
}

}  // namespace quillora::engine::desktop
