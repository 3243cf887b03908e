// Loading the persona's frames, and drawing one when the file cannot be used.
#include "engine/desktop/persona_art.h"

#include <cmath>

namespace quillora::engine::desktop {
namespace {

// Loads the persona's pictures as pixbufs and draws a simple face where a frame's file cannot be
// used. Frame turns its arguments into a file name and falls back on Drawn; Picture has no such
// fallback and may return null. Both share one cache, whose pixbufs belong to the class until it
// is destroyed, and one record of the files already reported.
const char* PoseName(Pose pose) {
  switch (pose) {
    case Pose::kTalk:
      return "talk";
    case Pose::kWink:
      return "wink";
    case Pose::kRest:
      break;
  }
  return "rest";
}

}  // namespace

// The problems pointer is kept and written to by later Frame and Picture calls, so the vector must
// outlive this object.
PersonaArt::PersonaArt(std::string folder, std::vector<std::string>* problems)
    : folder_(std::move(folder)), problems_(problems) {}

PersonaArt::~PersonaArt() {
  for (auto& [name, frame] : frames_) {
    // Picture also caches its failures, so an entry can be null.
    if (frame) g_object_unref(frame);
  }
}

GdkPixbuf* PersonaArt::Frame(int expression, Pose pose, int scale) {
  if (expression < 1 || expression > 6) expression = 1;
  scale = scale >= 2 ? 2 : 1;
  std::string name = "persona-" + std::to_string(expression) + "-" + PoseName(pose) +
                     (scale == 2 ? "@2x" : "") + ".png";
  auto found = frames_.find(name);
  if (found != frames_.end()) return found->second;
  GError* error = nullptr;
  std::string path = folder_ + "/" + name;
  GdkPixbuf* frame = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (frame && (gdk_pixbuf_get_width(frame) != kWidth * scale ||
                gdk_pixbuf_get_height(frame) != kHeight * scale)) {
    // A frame of another size is scaled, so the window's shape and the balloon stay in place.
    GdkPixbuf* sized =
        gdk_pixbuf_scale_simple(frame, kWidth * scale, kHeight * scale, GDK_INTERP_BILINEAR);
    // The scaled copy is a new pixbuf, so the loaded one is released here. If scaling fails, frame
    // becomes null and the drawn face takes over.
    g_object_unref(frame);
    frame = sized;
  }
  if (!frame) {
    if (!reported_[path]) {
      reported_[path] = true;
      problems_->push_back("the persona's picture " + path + " cannot be used (" +
                           (error ? error->message : "unreadable") + "); a plain one is drawn");
    }
    frame = Drawn(expression, pose, scale);
  }
  if (error) g_error_free(error);
  // A drawn face is cached under the file's name too, so a bad file is not read again on the next
  // call.
  frames_[name] = frame;
  return frame;
}

GdkPixbuf* PersonaArt::Picture(const std::string& path) {
  if (path.empty()) return nullptr;
  auto found = frames_.find(path);
  if (found != frames_.end()) return found->second;
  GError* error = nullptr;
  // The proportions are kept within 192 by 224 pixels: a 400 by 400 file comes out as 192 by 192.
  GdkPixbuf* picture =
      gdk_pixbuf_new_from_file_at_scale(path.c_str(), kWidth * 2, kHeight * 2, TRUE, &error);
  if (!picture && !reported_[path]) {
    reported_[path] = true;
    problems_->push_back("the picture " + path + " cannot be used (" +
                         (error ? error->message : "unreadable") + "); the persona is shown");
  }
  if (error) g_error_free(error);
  // Null is stored as well, so an unreadable picture is tried only once.
  frames_[path] = picture;
  return picture;
}

// A plain persona: a round face with the expression's eyes and mouth on a transparent ground.
GdkPixbuf* PersonaArt::Drawn(int expression, Pose pose, int scale) {
  int w = kWidth * scale, h = kHeight * scale;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // From here on the coordinates are in the 96 by 112 units of scale 1, whatever the scale.
  cairo_scale(cr, scale, scale);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);  // whole pixels: the window's shape is exact
  cairo_arc(cr, 48, 52, 40, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.98, 0.85, 0.55);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.12, 0.35, 0.67);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_arc(cr, 34, 44, 5, 0, 2 * M_PI);
  cairo_fill(cr);
  if (pose == Pose::kWink) {
    cairo_rectangle(cr, 57, 43, 12, 3);
  } else {
    cairo_arc(cr, 62, 44, 5, 0, 2 * M_PI);
  }
  cairo_fill(cr);
  if (pose == Pose::kTalk) {
    cairo_arc(cr, 48, 70, 9, 0, 2 * M_PI);
    cairo_fill(cr);
  } else {
    cairo_set_line_width(cr, 3);
    // Cairo's y grows downwards, so 6 pulls the middle of the mouth down to a smile, -6 pulls it
    // up to a frown, and 0 leaves a straight line.
    double lift = expression == 2 ? 6 : expression == 3 ? -6 : 0;
    cairo_move_to(cr, 34, 68);
    cairo_curve_to(cr, 40, 68 + lift, 56, 68 + lift, 62, 68);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  // The pixels are copied into the pixbuf, so the surface can be destroyed afterwards.
  GdkPixbuf* frame = gdk_pixbuf_get_from_surface(surface, 0, 0, w, h);
  cairo_surface_destroy(surface);
  return frame;
}

}  // namespace quillora::engine::desktop
