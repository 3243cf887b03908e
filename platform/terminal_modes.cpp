// Terminal modes through termios on /dev/tty.
#include "platform/terminal_modes.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace quillora::platform {

// Copies the controlling terminal's termios settings when constructed, keeps the descriptor open,
// and in Restore compares the current settings with that copy, writing them back together with the
// reset sequences only when something differs.
struct TerminalModes::Saved {
  termios modes;
};

TerminalModes::TerminalModes() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  saved_ = new Saved;
  if (::tcgetattr(fd, &saved_->modes) != 0) {
    delete saved_;
    saved_ = nullptr;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

TerminalModes::~TerminalModes() {
  if (fd_ >= 0) ::close(fd_);
  delete saved_;
}

void TerminalModes::Restore() {
  if (fd_ < 0 || !saved_) return;
  termios now;
  if (::tcgetattr(fd_, &now) != 0) return;
  const termios& was = saved_->modes;
  if (now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_cflag == was.c_cflag &&
      now.c_lflag == was.c_lflag && std::memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) == 0)
    return;
  ::tcsetattr(fd_, TCSANOW, &was);
  // Leave the alternate screen, show the cursor, plain colours.
  static const char kReset[] = "\033[0m\033[?25h\033[?1049l";
  // sizeof counts the terminating NUL of the array, so one is taken off to keep that byte out of
  // the terminal.
  ssize_t ignored = ::write(fd_, kReset, sizeof kReset - 1);
  (void)ignored;
}

}  // namespace quillora::platform
