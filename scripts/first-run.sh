#!/usr/bin/env bash
# The first run a user gets: builds Quillora and its distribution folder, installs it with the
# setup bootstrap into a state folder of its own (build/first-run-home unless QUILLORA_HOME is
# set; the programs go to ~/.local/share/programs/Quillora unless you choose another folder, the
# shortcuts to the desktop's applications menu, quilsa and qlmail to ~/.local/bin), then starts
# the watching assistant from where setup says it installed it.
# In a terminal the persona and setup's questions are answered by you; otherwise setup runs
# silently on its defaults (its messages in $QUILLORA_HOME/setup-messages.txt).
# The installation is removed again with the "Remove Quillora for Microsoft Outlook" entry of
# the applications menu, or: $QUILLORA_HOME/windows/qlremove -n "<root>/ST5UNST.LOG".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLORA_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
cmake --build "$build" -j6 --target distribution
export QUILLORA_HOME="${QUILLORA_HOME:-$build/first-run-home}"
mkdir -p "$QUILLORA_HOME"
switches=()
if [ -t 0 ] && [ -t 1 ]; then
  export QUILLORA_ENGINE="${QUILLORA_ENGINE:-tty}"
else
  export QUILLORA_ENGINE="${QUILLORA_ENGINE:-scripted}"
  export QUILLORA_TRANSCRIPT="${QUILLORA_TRANSCRIPT:-$QUILLORA_HOME/transcript.jsonl}"
  switches=(/s "$QUILLORA_HOME/setup-messages.txt")
fi
"$build/distribution/setup" "${switches[@]}"
# Setup started the assistant on the interview; the watching assistant follows it, from the
# folder setup installed to.
installed="$("$build/distribution/setup" --print-root)"
echo "first-run: Quillora is installed in $installed" >&2
exec "$installed/Quilsa.exe"
