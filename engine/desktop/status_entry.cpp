// The status-area entry and the notifications, on the drawing thread.
#include "engine/desktop/status_entry.h"

#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

namespace quillora::engine::desktop {

// Builds a status-area indicator with a menu and passes the user's choices on to the callbacks in
// Actions, which must all be set, as they are called without a check. The constructor makes the
// menu first and then hands it to the indicator; the signal handlers get this object as their
// data. SetShown changes the "Show" item from code without calling back. Notify works apart from
// the menu and starts libnotify when first needed.
StatusEntry::StatusEntry(const std::string& name, const std::string& icon_file, bool shown,
                         Actions actions)
    : name_(name), icon_file_(icon_file), actions_(std::move(actions)) {
  menu_ = gtk_menu_new();
  // A new menu is a floating object; sinking it gives this class a reference of its own, which the
  // destructor releases.
  g_object_ref_sink(menu_);
  show_item_ = gtk_check_menu_item_new_with_label("Show");
  // Set before the signal is connected, so the starting state does not call the show action.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(show_item_), shown);
  g_signal_connect(show_item_, "toggled", G_CALLBACK(OnShow), this);
  GtkWidget* menu_item = gtk_menu_item_new_with_label("Menu");
  g_signal_connect(menu_item, "activate", G_CALLBACK(OnMenu), this);
  GtkWidget* pause_item = gtk_check_menu_item_new_with_label("Pause announcements");
  g_signal_connect(pause_item, "toggled", G_CALLBACK(OnPause), this);
  GtkWidget* quit_item = gtk_menu_item_new_with_label("Quit");
  g_signal_connect(quit_item, "activate", G_CALLBACK(OnQuit), this);
  for (GtkWidget* item :
       {show_item_, menu_item, pause_item, gtk_separator_menu_item_new(), quit_item}) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  gtk_widget_show_all(menu_);
  // Without a status area on the session bus the library falls back to what the desktop has,
  // or shows nothing; the persona works the same either way.
  AppIndicator* indicator =
      app_indicator_new("quillora", "quillora", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator) {
    // Without a usable file the indicator keeps the icon name "quillora" it was created with.
    if (g_file_test(icon_file_.c_str(), G_FILE_TEST_IS_REGULAR)) {
      app_indicator_set_icon_full(indicator, icon_file_.c_str(), name_.c_str());
    }
    app_indicator_set_title(indicator, name_.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu_));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    indicator_ = G_OBJECT(indicator);
  }
}

StatusEntry::~StatusEntry() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) {
    // Destroying the menu takes its items and their signal handlers with it, so none can call into
    // this object afterwards; the unref then drops the reference taken in the constructor.
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void StatusEntry::SetShown(bool shown) {
  // Changing the item emits "toggled" at once, within the call. The flag tells OnShow that the
  // change came from the program and not from the user, so the show action is not run in return.
  updating_ = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(show_item_), shown);
  updating_ = false;
}

bool StatusEntry::Notify(const std::string& title, const std::string& message, std::string* error) {
  // A failed start is not remembered, so the next call tries again; a successful one is not
  // repeated.
  if (!notify_ready_) notify_ready_ = notify_init("Quillora");
  if (!notify_ready_) {
    *error = "notifications cannot be sent";
    return false;
  }
  const char* icon =
      g_file_test(icon_file_.c_str(), G_FILE_TEST_IS_REGULAR) ? icon_file_.c_str() : "quillora";
  NotifyNotification* note = notify_notification_new(title.c_str(), message.c_str(), icon);
  notify_notification_set_app_name(note, "Quillora");
  GError* failure = nullptr;
  bool sent = notify_notification_show(note, &failure);
  // The library may fail without giving a GError, so there is a text for that case. On success
  // *error is left untouched.
  if (!sent) *error = failure ? failure->message : "the notification service did not answer";
  if (failure) g_error_free(failure);
  // This releases only the local object; a notification already sent stays with the desktop's
  // service.
  g_object_unref(note);
  return sent;
}

void StatusEntry::OnShow(GtkCheckMenuItem* item, gpointer data) {
  auto* self = static_cast<StatusEntry*>(data);
  if (!self->updating_) self->actions_.show(gtk_check_menu_item_get_active(item));
}

void StatusEntry::OnMenu(GtkMenuItem*, gpointer data) {
  static_cast<StatusEntry*>(data)->actions_.menu();
}

void StatusEntry::OnPause(GtkCheckMenuItem* item, gpointer data) {
  // The state after the toggle is passed on: true when the user has just checked the item.
  static_cast<StatusEntry*>(data)->actions_.pause(gtk_check_menu_item_get_active(item));
}

void StatusEntry::OnQuit(GtkMenuItem*, gpointer data) {
  static_cast<StatusEntry*>(data)->actions_.quit();
}

}  // namespace quillora::engine::desktop
