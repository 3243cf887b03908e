// The persona's pictures: one frame for each expression at rest, talking and winking, at 1x and
// 2x, read from the persona's picture folder, and a frame drawn here when a file is missing or
// damaged (so the persona is always there to answer).
//
// Files: persona-<expression>-<state>.png and persona-<expression>-<state>@2x.png, with the
// expressions 1 (normal) to 6 and the states "rest", "talk" and "wink". Any other expression is
// drawn as 1.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <string>
#include <vector>

namespace quillora::engine::desktop {

enum class Pose { kRest, kTalk, kWink };

class PersonaArt {
 public:
  /// The frames of folder (read when first asked for). Problems (a file missing or damaged) are
  /// appended to *problems, once per file.
  PersonaArt(std::string folder, std::vector<std::string>* problems);
  ~PersonaArt();
  PersonaArt(const PersonaArt&) = delete;
  PersonaArt& operator=(const PersonaArt&) = delete;

  /// The frame at the given scale (1 or 2); owned by the art.
  GdkPixbuf* Frame(int expression, Pose pose, int scale);
  /// A picture file a step names instead of the persona ("" or unreadable: null).
  GdkPixbuf* Picture(const std::string& path);
  /// The size of a frame at scale 1.
  static constexpr int kWidth = 96, kHeight = 112;

 private:
  GdkPixbuf* Drawn(int expression, Pose pose, int scale);

  std::string folder_;
  std::vector<std::string>* problems_;
  std::map<std::string, GdkPixbuf*> frames_;
  std::map<std::string, bool> reported_;
};

}  // namespace quillora::engine::desktop
