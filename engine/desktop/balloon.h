// The persona's balloon: one window of the engine (title, message, icon, list, input field,
// phone-message form, buttons) as a desktop window beside the persona, used with the mouse or
// the keyboard alone (Tab between the parts, arrows in the list, Enter for the default button,
// Escape for Cancel).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "engine/secretary_base.h"

namespace quillora::engine::desktop {

class Balloon {
 public:
  /// Called once, on the drawing thread, when the window is answered.
  using Answered = std::function<void(const Answer& answer)>;
  Balloon(const View& view, const std::string& name, Answered answered);
  ~Balloon();
  Balloon(const Balloon&) = delete;
  Balloon& operator=(const Balloon&) = delete;

  /// Shows the balloon beside the persona's frame (and on the same screen), taking the keyboard
  /// when it waits for an answer.
  void ShowBeside(const GdkRectangle& persona, bool take_focus);
  /// What the window holds now (its list, field and form), with the given reply.
  Answer Collect(int reply, bool end_script) const;
  GtkWidget* widget() const { return window_; }

 private:
  static void OnButton(GtkButton* button, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static void OnRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer self);
  void Finish(int reply, bool end_script);
  void Place(int width, int height);
  GtkWidget* MessageView(const std::string& text, int most_height);
  void AddList(GtkWidget* box, int most_height);
  void AddField(GtkWidget* box, int most_height);
  void AddForm(GtkWidget* box);
  void AddButtons(GtkWidget* box);

  View view_;
  Answered answered_;
  bool done_ = false;
  GtkWidget* window_ = nullptr;
  GtkWidget* list_ = nullptr;    // GtkTreeView of the entries
  GtkWidget* entry_ = nullptr;   // one-line field
  GtkWidget* text_ = nullptr;    // several-line field (or the form's notes)
  GtkWidget* statuses_[3] = {};  // the form's call-status choices
  GtkWidget* default_button_ = nullptr;
  GdkRectangle persona_{};  // the persona's frame the balloon stands beside
  bool placing_ = false;
  int placed_w_ = 0, placed_h_ = 0;
};

}  // namespace quillora::engine::desktop
