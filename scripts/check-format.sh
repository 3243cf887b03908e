#!/usr/bin/env bash
# Checks that the project's own C and C++ sources keep the repository's style (.clang-format):
# clang-format --dry-run -Werror over every tracked source, naming each file that differs.
# Exit status 1 when any differs; gives up, saying why, when clang-format is not installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is not installed" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
bad=0
for file in "${files[@]}"; do
  if ! clang-format --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "check-format: $file differs from the style (clang-format -i $file)" >&2
    bad=$((bad + 1))
  fi
done
if [ "$bad" -gt 0 ]; then
  echo "check-format: $bad of ${#files[@]} files differ" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} files keep the style"
