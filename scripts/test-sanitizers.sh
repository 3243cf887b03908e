#!/usr/bin/env bash
# Builds everything a second time with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ (or $QUILLORA_SANITIZE_BUILD_DIR) and runs the whole suite there. Programs the
# tests start inherit the options, so a fault in quilsa, qlmail or regedit fails its test too.
# Leaks from libraries are suppressed in scripts/sanitizers/lsan.supp; ours are not.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLORA_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
jobs="${QUILLORA_JOBS:-$(nproc)}"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORA_SANITIZE=ON -DQUILLORA_WERROR="${QUILLORA_WERROR:-OFF}" \
  >/dev/null
cmake --build "$build" -j "$jobs"
# intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 misreads glibc's dynamic TLS blocks
# (of the mail codec module's libraries) and LeakSanitizer's tracer crashes at exit without it.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# AddressSanitizer's red zones make every stack frame several times larger: the deepest nesting
# the assistant allows (label commands 1,000 deep) needs more than the usual 8 MB of stack here.
ulimit -s 65536 2>/dev/null || true
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600 "$@"
