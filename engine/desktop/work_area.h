// The part of the screen the persona and its balloon may use: the work area of the monitor at a
// point (the screen less its panels), kept for a moment, since asking the X server for it costs
// a round trip and every window asks for it.
#pragma once

#include <gtk/gtk.h>

namespace quillora::engine::desktop {

/// The work area of the monitor under (x, y) of widget's display, in logical pixels.
GdkRectangle WorkArea(GtkWidget* widget, int x, int y);

}  // namespace quillora::engine::desktop
