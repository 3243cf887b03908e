// The persona's window: the character drawn from its frames, without a frame of its own, above
// other windows, shaped to the picture (or see-through where the screen composites), moved by
// dragging, placed where asked and kept on the screen, talking while a message is up.
//
// A press and release without a drag is a click: the left button is reported as 6 and the right
// as 7, each once, and only while the persona stands idle.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "engine/desktop/persona_art.h"

namespace quillora::engine::desktop {

class PersonaWindow {
 public:
  /// Called on the drawing thread for a click on the idle persona (6 left, 7 right).
  using ClickHandler = std::function<void(int reply)>;
  PersonaWindow(PersonaArt* art, const std::string& name, ClickHandler on_click);
  ~PersonaWindow();
  PersonaWindow(const PersonaWindow&) = delete;
  PersonaWindow& operator=(const PersonaWindow&) = delete;

  /// Shows the persona with this expression (wink: the winking frame) or picture ("" none).
  void Show(int expression, bool wink, const std::string& picture);
  void Hide();
  bool visible() const;
  /// Places the persona with its top left corner at (x, y), kept on the screen.
  void MoveTo(int x, int y);
  /// Talks (the mouth moves) for about as long as reading text takes, then rests.
  void Talk(const std::string& text);
  void StopTalking();
  /// Whether clicks are reported (the idle persona) or ignored (a window is up).
  void SetIdle(bool idle) { idle_ = idle; }
  /// Asks for the user's attention as the desktop does it.
  void Alert(bool on);
  /// The persona's place and size on the screen, in the screen's logical pixels.
  GdkRectangle Frame() const;
  GtkWidget* widget() const { return window_; }

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnTalkTick(gpointer self);
  void UseFrame(GdkPixbuf* frame);
  cairo_region_t* ShapeOf(GdkPixbuf* frame);
  void PlaceDefault();

  PersonaArt* art_;
  ClickHandler on_click_;
  GtkWidget* window_ = nullptr;
  GdkPixbuf* frame_ = nullptr;  // what is drawn now (owned by the art)
  GdkPixbuf* rest_ = nullptr;   // the frame between the talking ones
  GdkPixbuf* talk_ = nullptr;
  int expression_ = 1;
  bool composited_ = false;
  bool placed_ = false;
  bool idle_ = false;
  // The press being followed: where it began, whether it became a drag.
  int pressed_button_ = 0;
  double press_x_ = 0, press_y_ = 0;
  bool dragging_ = false;
  std::map<GdkPixbuf*, cairo_region_t*> shapes_;  // each frame's outline, once worked out
  guint talk_timer_ = 0;
  int talk_ticks_left_ = 0;
};

}  // namespace quillora::engine::desktop
