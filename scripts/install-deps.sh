#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need. Idempotent:
# when all are present it changes nothing and does not touch the network.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 libzstd-dev
  # libcurl's headers come from its GnuTLS flavour, the one libetpan-dev can be installed beside
  # (the build needs only the headers; libcurl4 is the library loaded at run time).
  libgmime-3.0-dev libcurl4-gnutls-dev libcurl4 libsodium-dev libgsf-1-dev
  libcli11-dev libfmt-dev libncurses-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  minisign tmux python3 desktop-file-utils libemail-outlook-message-perl libemail-address-perl notmuch maildir-utils
  clang libclang-rt-dev
  gcc-mingw-w64-x86-64 binutils-mingw-w64-x86-64 xdg-utils shared-mime-info
  cups-client python3-vobject python3-icalendar libreoffice-writer-nogui time
  # The Win32 differential suite (tests/win32): a 64-bit probe built with mingw-w64 (above), run
  # by the 64-bit Wine alone, so no i386 architecture is needed.
  wine wine64
  libical-dev
  # Keystrokes into the client's windows: an X server of the tests' own, xdotool, and xev as a
  # window of another program that reports every key it is sent.
  libx11-dev xvfb xdotool x11-utils
  # The client's windows (GTK 3) and their tests: a D-Bus session with the accessibility bus,
  # pyatspi to drive the windows as a person does, an SMTP sink, screenshots, a font to draw in.
  libgtk-3-dev at-spi2-core libatk-adaptor dbus-bin dbus-daemon python3-pyatspi python3-gi
  gir1.2-atspi-2.0 python3-aiosmtpd imagemagick fonts-dejavu-core adwaita-icon-theme
  # Calendars and address books: a CalDAV/CardDAV server for the sync tests (Radicale, run from
  # /usr/bin/python3), a second client for the server's side (python3-caldav), and the programs
  # that read what the client exports and writes (vdirsyncer, khal).
  radicale python3-radicale python3-caldav vdirsyncer khal libxml2-dev
  # The desktop persona: GTK 3, sounds (libcanberra, the freedesktop sound theme), speech
  # (espeak-ng), notifications (libnotify), the status-area entry (ayatana-appindicator), icons;
  # its tests drive it through AT-SPI (pyatspi on a private D-Bus session), xdotool and
  # screenshots (imagemagick), watch notifications with dunst and dbus-monitor, and run once
  # under a headless weston.
  libgtk-3-dev libcanberra-dev libespeak-ng-dev espeak-ng-data libnotify-dev
  libayatana-appindicator3-dev adwaita-icon-theme sound-theme-freedesktop
  python3-pyatspi at-spi2-core dbus dbus-x11 dunst imagemagick weston desktop-file-utils
  # Mail accounts: the IMAP module (libetpan, GnuTLS), a real IMAP server with LMTP deliveries
  # for the tests, mbsync for the Maildir path, and an SMTP sink (aiosmtpd) for submission.
  libetpan-dev libgnutls28-dev dovecot-imapd dovecot-lmtpd isync python3-aiosmtpd openssl
  # Setup's tests: another local user through setpriv (util-linux), the terminal in tmux, the
  # distribution's file list from git, the MIME database and default applications.
  util-linux tmux git shared-mime-info xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
