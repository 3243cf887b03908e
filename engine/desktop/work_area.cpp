// The monitors' work areas, asked of the display at most every few seconds.
#include "engine/desktop/work_area.h"

namespace quillora::engine::desktop {
namespace {

constexpr gint64 kKeptMicroseconds = 3 * G_USEC_PER_SEC;  // panels seldom move

struct Kept {
  GdkMonitor* monitor = nullptr;
  GdkRectangle area{0, 0, 640, 480};
  gint64 when = 0;
};

}  // namespace

GdkRectangle WorkArea(GtkWidget* widget, int x, int y) {
  static Kept kept;  // the drawing thread's alone
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return kept.area;
  gint64 now = g_get_monotonic_time();
  if (monitor != kept.monitor || now - kept.when > kKeptMicroseconds) {
    gdk_monitor_get_workarea(monitor, &kept.area);
    kept.monitor = monitor;
    kept.when = now;
  }
  return kept.area;
}

}  // namespace quillora::engine::desktop
