// The persona's window on the drawing thread.
#include "engine/desktop/persona_window.h"

#include <algorithm>

#include "engine/desktop/work_area.h"

namespace quillora::engine::desktop {
namespace {

// Keeps a small undecorated window that shows one pixbuf at a time and turns mouse events into
// clicks or drags. Show picks a resting and a talking frame, UseFrame puts one of them up, and
// OnDraw paints it; Talk starts a timer that swaps the two until its ticks run out or StopTalking
// ends it. Press, motion and release share the record of one button press, which decides whether a
// release counts as a click. The pixbufs are borrowed from the art without a reference, so the art
// must stay alive while the window can still draw.
constexpr int kMargin = 24;  // from the screen's edges where the persona first stands
constexpr guint kTalkTickMs = 180;
constexpr int kMostTalkTicks = 24;  // about four seconds of talking at most

}  // namespace

PersonaWindow::PersonaWindow(PersonaArt* art, const std::string& name, ClickHandler on_click)
    : art_(art), on_click_(std::move(on_click)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, name.c_str());
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_role(window, "persona");
  gtk_widget_set_size_request(window_, PersonaArt::kWidth, PersonaArt::kHeight);
  // GTK then leaves the background alone, and OnDraw paints everything, including the transparent
  // parts.
  gtk_widget_set_app_paintable(window_, TRUE);
  GdkScreen* screen = gtk_widget_get_screen(window_);
  if (gdk_screen_is_composited(screen)) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      // The visual has to be set before the window is realized, so the choice between transparency
      // and a cut-out shape is made once, here.
      gtk_widget_set_visual(window_, visual);
      composited_ = true;
    }
  }
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_BUTTON_MOTION_MASK);
  g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnPress), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(OnRelease), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  AtkObject* accessible = gtk_widget_get_accessible(window_);
  if (accessible) atk_object_set_name(accessible, name.c_str());
}

PersonaWindow::~PersonaWindow() {
  // The timer holds a bare pointer to this object, so it must be gone before the object is. This
  // also has to come before the window is destroyed, as going back to the resting frame touches
  // the widget.
  StopTalking();
  gtk_widget_destroy(window_);
  for (auto& [frame, region] : shapes_) cairo_region_destroy(region);
}

// The window takes the picture's outline: what is see-through in the picture is not window.
// Worked out once for each frame, as the talking persona changes frames several times a second.
cairo_region_t* PersonaWindow::ShapeOf(GdkPixbuf* frame) {
  auto found = shapes_.find(frame);
  if (found != shapes_.end()) return found->second;
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(frame, 1, nullptr);
  int w = gdk_pixbuf_get_width(frame), h = gdk_pixbuf_get_height(frame);
  // The shape is measured in the window's logical size, not the picture's: a 192 by 224 frame is
  // drawn here at half size.
  cairo_surface_t* logical =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, PersonaArt::kWidth, PersonaArt::kHeight);
  cairo_t* cr = cairo_create(logical);
  cairo_scale(cr, static_cast<double>(PersonaArt::kWidth) / w,
              static_cast<double>(PersonaArt::kHeight) / h);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(logical);
  // A fully transparent picture would leave a window with no area to see or click, so the whole
  // rectangle is used instead.
  if (cairo_region_is_empty(region)) {
    cairo_rectangle_int_t whole{0, 0, PersonaArt::kWidth, PersonaArt::kHeight};
    cairo_region_union_rectangle(region, &whole);
  }
  cairo_surface_destroy(logical);
  cairo_surface_destroy(surface);
  shapes_[frame] = region;
  return region;
}

// Puts the persona in the bottom right corner of the work area. In an area of 1920 by 1040 at the
// origin, x is 1920 - 96 - 24 = 1800 and y is 1040 - 112 - 24 = 904; in an area too small for
// that, the area's own corner wins.
void PersonaWindow::PlaceDefault() {
  GdkRectangle area = WorkArea(window_, 0, 0);
  int x = area.x + area.width - PersonaArt::kWidth - kMargin;
  int y = area.y + area.height - PersonaArt::kHeight - kMargin;
  gtk_window_move(GTK_WINDOW(window_), std::max(area.x, x), std::max(area.y, y));
  placed_ = true;
}

void PersonaWindow::MoveTo(int x, int y) {
  GdkRectangle area = WorkArea(window_, x, y);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow. In an area 1920 wide starting at 0, x = 1900 becomes 1824.
  x = std::clamp(x, area.x, std::max(area.x, area.x + area.width - PersonaArt::kWidth));
  y = std::clamp(y, area.y, std::max(area.y, area.y + area.height - PersonaArt::kHeight));
  gtk_window_move(GTK_WINDOW(window_), x, y);
  // Marks the place as chosen, so a later Show does not move the persona to the default corner.
  placed_ = true;
}

GdkRectangle PersonaWindow::Frame() const {
  GdkRectangle frame{0, 0, PersonaArt::kWidth, PersonaArt::kHeight};
  gtk_window_get_position(GTK_WINDOW(window_), &frame.x, &frame.y);
  return frame;
}

void PersonaWindow::Show(int expression, bool wink, const std::string& picture) {
  // The default place is used only if nothing has placed the window yet; hiding and showing again
  // does not reset it.
  if (!placed_) PlaceDefault();
  int scale = std::max(1, gtk_widget_get_scale_factor(window_));
  expression_ = expression;
  GdkPixbuf* own = picture.empty() ? nullptr : art_->Picture(picture);
  // A picture serves as both frames, and Talk takes equal frames to mean that there is no mouth to
  // move. If the picture cannot be loaded, the persona's own frames are used.
  rest_ = own ? own : art_->Frame(expression, wink ? Pose::kWink : Pose::kRest, scale);
  talk_ = own ? own : art_->Frame(expression, Pose::kTalk, scale);
  UseFrame(rest_);
  gtk_widget_show(window_);
}

void PersonaWindow::Hide() {
  StopTalking();
  gtk_widget_hide(window_);
}

bool PersonaWindow::visible() const { return gtk_widget_get_visible(window_); }

void PersonaWindow::UseFrame(GdkPixbuf* frame) {
  if (frame == frame_) return;
  frame_ = frame;
  // With a composited screen the frame's own transparency is enough; otherwise the window is cut
  // to the frame's outline at each change.
  if (!composited_ && frame_) gtk_widget_shape_combine_region(window_, ShapeOf(frame_));
  gtk_widget_queue_draw(window_);
}

gboolean PersonaWindow::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<PersonaWindow*>(data);
  cairo_save(cr);
  // The source operator replaces what is there. With the default operator, painting a fully
  // transparent colour would change nothing, and the previous frame would show through.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  if (!self->frame_) return TRUE;
  int scale = std::max(1, gtk_widget_get_scale_factor(widget));
  int w = gdk_pixbuf_get_width(self->frame_), h = gdk_pixbuf_get_height(self->frame_);
  cairo_save(cr);
  // Frames are made for the screen's scale; any other picture is fitted to the window.
  cairo_scale(cr, static_cast<double>(PersonaArt::kWidth) * scale / w,
              static_cast<double>(PersonaArt::kHeight) * scale / h);
  // This cancels the scale factor above, as cairo already works in logical units: at scale 2 a
  // frame 192 wide gets 96 * 2 / 192 = 1, then 1/2, and covers 96 units.
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  gdk_cairo_set_source_pixbuf(cr, self->frame_, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return TRUE;
}

gboolean PersonaWindow::OnPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<PersonaWindow*>(data);
  if (event->type != GDK_BUTTON_PRESS) return TRUE;  // double clicks come as their two presses
  self->pressed_button_ = static_cast<int>(event->button);
  // Root coordinates are what the move drag below expects.
  self->press_x_ = event->x_root;
  self->press_y_ = event->y_root;
  self->dragging_ = false;
  return TRUE;
}

gboolean PersonaWindow::OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<PersonaWindow*>(data);
  if (self->pressed_button_ != 1 || self->dragging_) return TRUE;
  if (gtk_drag_check_threshold(widget, static_cast<int>(self->press_x_),
                               static_cast<int>(self->press_y_), static_cast<int>(event->x_root),
                               static_cast<int>(event->y_root))) {
    // A drag moves the persona and is no click.
    self->dragging_ = true;
    // The window manager may take the pointer from here, and the release may never arrive; the
    // next press resets the record anyway.
    gtk_window_begin_move_drag(GTK_WINDOW(widget), 1, static_cast<int>(self->press_x_),
                               static_cast<int>(self->press_y_), event->time);
  }
  return TRUE;
}

gboolean PersonaWindow::OnRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<PersonaWindow*>(data);
  int button = self->pressed_button_;
  bool dragged = self->dragging_;
  // The record is cleared before the handler runs and also when the click is ignored, so no
  // release is counted twice.
  self->pressed_button_ = 0;
  self->dragging_ = false;
  if (dragged || button != static_cast<int>(event->button) || !self->idle_) return TRUE;
  if (button == 1) self->on_click_(6);
  if (button == 3) self->on_click_(7);
  return TRUE;
}

void PersonaWindow::Talk(const std::string& text) {
  // Ends an earlier talk first, so at most one timer runs.
  StopTalking();
  if (text.empty() || rest_ == talk_) return;
  // About one mouth movement for every few characters, to a limit: no timer runs once it rests.
  talk_ticks_left_ = std::clamp(static_cast<int>(text.size() / 6), 2, kMostTalkTicks) & ~1;
  // A text of 80 bytes gives 80 / 6 = 13, made even as 12 ticks, or about 2.2 seconds; under 12
  // bytes it is 2 ticks. The even count makes the last swap land on the resting frame.
  talk_timer_ = g_timeout_add(kTalkTickMs, OnTalkTick, this);
}

void PersonaWindow::StopTalking() {
  if (talk_timer_) g_source_remove(talk_timer_);
  talk_timer_ = 0;
  // Before the first Show there is no resting frame to return to.
  if (rest_) UseFrame(rest_);
}

gboolean PersonaWindow::OnTalkTick(gpointer data) {
  auto* self = static_cast<PersonaWindow*>(data);
  if (--self->talk_ticks_left_ < 0) {
    // Returning G_SOURCE_REMOVE destroys the timer, so its id is forgotten here; otherwise
    // StopTalking would try to remove a source that no longer exists.
    self->talk_timer_ = 0;
    self->UseFrame(self->rest_);
    return G_SOURCE_REMOVE;
  }
  self->UseFrame(self->frame_ == self->talk_ ? self->rest_ : self->talk_);
  return G_SOURCE_CONTINUE;
}

void PersonaWindow::Alert(bool on) { gtk_window_set_urgency_hint(GTK_WINDOW(window_), on); }

}  // namespace quillora::engine::desktop
