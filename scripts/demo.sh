#!/usr/bin/env bash
# Builds the programs the demo runs and runs the assistant in full watch mode on the bundled
# demo root (content/), with the embedded mail/PIM client, in a state folder of its own
# (build/demo-home unless QUILLORA_HOME is set). On a desktop the persona stands on it; in a
# terminal it is drawn there and answered by you; otherwise the scripted engine takes the
# default answers and writes a transcript.
# Ctrl-C ends the assistant.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLORA_BUILD_DIR:-$root/build}"
# Only what the demo runs: the assistant, the registry editor that sets its settings, the
# document opener and the mail client that scripts start (the mail codec comes with them).
bash "$root/scripts/build.sh" quilsa regedit open qlmail
export QUILLORA_HOME="${QUILLORA_HOME:-$build/demo-home}"
mkdir -p "$QUILLORA_HOME"

# The demo's user, and the root path pointing at this checkout's content folder.
"$build/regedit/regedit" /S "$root/content/demo/settings.reg"
reg="$QUILLORA_HOME/demo-root.reg"
escaped_root=$(printf '%s' "$root/content" | sed 's/\\/\\\\/g; s/"/\\"/g')
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillora\\General]\r\n"RootPath"="%s"\r\n' \
  "$escaped_root" >"$reg"
"$build/regedit/regedit" /S "$reg"

if [ -n "${QUILLORA_ENGINE:-}" ] && [ "$QUILLORA_ENGINE" != scripted ]; then
  :
elif [ -z "${QUILLORA_ENGINE:-}" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export QUILLORA_ENGINE=desktop
elif [ -z "${QUILLORA_ENGINE:-}" ] && [ -t 0 ] && [ -t 1 ]; then
  export QUILLORA_ENGINE=tty
else
  export QUILLORA_ENGINE="${QUILLORA_ENGINE:-scripted}"
  export QUILLORA_TRANSCRIPT="${QUILLORA_TRANSCRIPT:-$QUILLORA_HOME/transcript.jsonl}"
  # A fresh copy of the demo's answers each run: the engine keeps its place beside the file.
  if [ -z "${QUILLORA_ANSWERS:-}" ]; then
    export QUILLORA_ANSWERS="$QUILLORA_HOME/answers.txt"
    cp "$root/content/demo/answers.txt" "$QUILLORA_ANSWERS"
    rm -f "$QUILLORA_ANSWERS.pos"
  fi
  echo "scripted engine: windows go to $QUILLORA_TRANSCRIPT"
fi
exec "$build/host/quilsa"
