// The persona's place in the desktop's status area (a StatusNotifierItem through
// libayatana-appindicator, where the desktop has a status area) and its notifications
// (org.freedesktop.Notifications through libnotify) for the messages it says while it is out of
// sight. Both live on the drawing thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace quillora::engine::desktop {

class StatusEntry {
 public:
  struct Actions {
    std::function<void(bool shown)> show;    // "Show" checked or unchecked
    std::function<void()> menu;              // the program-group menu
    std::function<void(bool paused)> pause;  // "Pause announcements"
    std::function<void()> quit;
  };
  StatusEntry(const std::string& name, const std::string& icon_file, bool shown, Actions actions);
  ~StatusEntry();
  StatusEntry(const StatusEntry&) = delete;
  StatusEntry& operator=(const StatusEntry&) = delete;

  /// Keeps the "Show" item in step with the persona.
  void SetShown(bool shown);
  /// A desktop notification of the message; false (and why in *error) when none can be sent.
  bool Notify(const std::string& title, const std::string& message, std::string* error);

 private:
  static void OnShow(GtkCheckMenuItem* item, gpointer self);
  static void OnMenu(GtkMenuItem*, gpointer self);
  static void OnPause(GtkCheckMenuItem* item, gpointer self);
  static void OnQuit(GtkMenuItem*, gpointer self);

  std::string name_, icon_file_;
  Actions actions_;
  GObject* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* show_item_ = nullptr;
  bool updating_ = false;
  bool notify_ready_ = false;
};

}  // namespace quillora::engine::desktop
