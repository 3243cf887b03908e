#!/usr/bin/env bash
# Builds Quillora and runs the assistant in full watch mode on the bundled demo root, with the
# embedded mail/PIM client, in a state folder of its own (build/demo-home unless QUILLORA_HOME
# is set). Until the assistant program exists, it shows what the foundation does: the demo
# settings imported into the registry hive and exported again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLORA_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
export QUILLORA_HOME="${QUILLORA_HOME:-$build/demo-home}"
mkdir -p "$QUILLORA_HOME"
if [ -x "$build/host/quilsa" ]; then
  exec "$build/host/quilsa"
fi
"$build/platform/regedit" /S "$root/content/demo/settings.reg"
"$build/platform/regedit" /E /dev/stdout "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillora"
