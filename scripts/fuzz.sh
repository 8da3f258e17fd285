#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/*/) with clang and runs each for a
# bounded time on a copy of its seed corpus (fuzz/corpus/<target>/). Fails
# when a target crashes, leaks, times out or trips a sanitizer; the input that
# did it is kept in build-fuzz/artifacts/.
#
#   FUZZ_SECONDS  run time per target (default 20)
#   FUZZ_BUILD    build folder (default build-fuzz)
#   FUZZ_JOBS     parallel build jobs (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-4}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ fehlt (scripts/setup.sh installiert clang und libclang-rt-14-dev)" >&2
  exit 1
fi

generator=()
if command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVO_FUZZ=ON -DKELVO_GUI=OFF -DKELVO_BENCH=OFF >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  exit 1
}
cmake --build "$build" --target kelvo_fuzzers -j "$jobs"

list="$build/fuzz/fuzzers.txt"
if [ ! -s "$list" ]; then
  echo "fuzz: no fuzz targets"
  echo "fuzz: 0 passed, 0 failed"
  exit 0
fi

artifacts="$build/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
failures=()
while IFS='=' read -r name binary; do
  [ -n "$name" ] || continue
  seeds="fuzz/corpus/$name"
  corpus="$work/$name"
  mkdir -p "$corpus"
  if [ -d "$seeds" ]; then
    cp -R "$seeds/." "$corpus/"
  fi
  echo "fuzz: $name for ${seconds}s"
  # TMPDIR: whatever a target puts in the temporary directory goes with $work.
  if TMPDIR="$work" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$corpus" >"$work/$name.log" 2>&1; then
    passed=$((passed + 1))
    tail -n 12 "$work/$name.log" | grep -E '^(stat::number_of_executed_units|#[0-9]+.*DONE)' || true
  else
    failed=$((failed + 1))
    failures+=("$name")
    tail -n 60 "$work/$name.log" >&2
    echo "fuzz: $name failed; inputs in $artifacts/" >&2
  fi
done <"$list"

echo "fuzz: $passed passed, $failed failed"
if ((failed > 0)); then
  echo "fuzz: failing targets: ${failures[*]}" >&2
  exit 1
fi
