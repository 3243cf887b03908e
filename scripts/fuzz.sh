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
  -DQUILLORA_WERROR="${QUILLORA_WERROR:-OFF}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for src in "$root"/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
corpus="$build/corpus"
# The calendar and card readers also get seeds too large to keep in the tree, made here: 150,000
# nested components, a 5 MB line, zones named by paths, a 10,000-character UID, a rule every
# second without end. Their length limit is raised to reach them (libFuzzer's default is 4 KB).
generated="$build/generated-seeds"
mkdir -p "$generated/ics_fuzz" "$generated/vcf_fuzz"
{
  printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:deep\r\nDTSTART:20261222T100000\r\n'
  awk 'BEGIN { for (i = 0; i < 150000; i++) printf "BEGIN:VALARM\r\n" }'
  printf 'END:VEVENT\r\nEND:VCALENDAR\r\n'
} >"$generated/ics_fuzz/deep.ics"
{
  printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20261222T100000\r\nDESCRIPTION:'
  head -c 5242880 /dev/zero | tr '\0' a
  printf '\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n'
} >"$generated/ics_fuzz/long_line.ics"
{
  printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:'
  head -c 10000 /dev/zero | tr '\0' u
  printf '\r\nDTSTART;TZID=../../../../dev/tty:20261222T100000\r\n'
  printf 'DTEND;TZID=/freeassociation.sourceforge.net/../../../dev/zero:20261222T110000\r\n'
  printf 'RRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:z\r\n'
  printf 'DTSTART;TZID=Europe/Berlin:20261222T100000\r\nRRULE:FREQ=HOURLY;INTERVAL=5\r\n'
  printf 'RECURRENCE-ID;TZID=Europe/Berlin:20261222T150000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n'
} >"$generated/ics_fuzz/hostile.ics"
{
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Deep\r\n'
  awk 'BEGIN { for (i = 0; i < 150000; i++) printf "BEGIN:VCARD\r\n" }'
} >"$generated/vcf_fuzz/deep.vcf"
{
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Photo\r\nPHOTO;ENCODING=b;TYPE=JPEG:'
  head -c 5242880 /dev/zero | tr '\0' A
  printf '\r\nUID:'
  head -c 10000 /dev/zero | tr '\0' u
  printf '\r\nNOTE:caf\xe9\r\nEND:VCARD\r\n'
} >"$generated/vcf_fuzz/photo.vcf"
# The targets that touch settings or files get a state folder of their own.
export QUILLORA_HOME="$(mktemp -d)"
trap 'rm -rf "$QUILLORA_HOME"' EXIT
for t in "${targets[@]}"; do
  mkdir -p "$corpus/$t"
  echo "fuzz: $t for ${seconds}s" >&2
  seeds=()
  limits=()
  if [ -d "$root/fuzz/corpus/$t" ]; then seeds=("$root/fuzz/corpus/$t"); fi
  if [ -d "$generated/$t" ]; then
    seeds+=("$generated/$t")
    limits=(-max_len=6291456)
  fi
  (cd "$build" && "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=4096 \
      "${limits[@]}" -print_final_stats=0 "$corpus/$t" "${seeds[@]}" 2>&1 | tail -n 2)
done
