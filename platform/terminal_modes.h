// The modes of the terminal a program runs in, kept so that they can be given back however a
// program started meanwhile ended (killed in the middle of a full-screen dialog included).
#pragma once

namespace quillora::platform {

class TerminalModes {
 public:
  /// Notes the modes of the controlling terminal, when there is one.
  TerminalModes();
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  /// When the modes are no longer those noted, puts them back and leaves a full screen left
  /// drawn (the alternate screen, a hidden cursor, colours).
  void Restore();

 private:
  int fd_ = -1;
  struct Saved;
  Saved* saved_ = nullptr;
};

}  // namespace quillora::platform
