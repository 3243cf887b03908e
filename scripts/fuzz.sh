#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while (default 10 seconds;
# the first argument sets another). Gives up quietly when clang is not installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLORA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-10}"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; no fuzz run" >&2
  exit 0
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQUILLORA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for src in "$root"/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
corpus="$build/corpus"
# The targets that touch settings or files get a state folder of their own.
export QUILLORA_HOME="$(mktemp -d)"
trap 'rm -rf "$QUILLORA_HOME"' EXIT
for t in "${targets[@]}"; do
  mkdir -p "$corpus/$t"
  echo "fuzz: $t for ${seconds}s" >&2
  seeds=()
  if [ -d "$root/fuzz/corpus/$t" ]; then seeds=("$root/fuzz/corpus/$t"); fi
  (cd "$build" && "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=4096 \
      -print_final_stats=0 "$corpus/$t" "${seeds[@]}" 2>&1 | tail -n 2)
done
