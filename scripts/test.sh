#!/usr/bin/env bash
# `make test`: runs every stage (main tests, sanitizer tests, fuzzing) even
# when one fails, and ends with one summary: per stage passed or failed, the
# counts and the time. Exits non-zero when any stage failed.
#
#   MAKE_STAGES  the make targets to run (default "test-main test-asan test-fuzz")
set -uo pipefail
cd "$(dirname "$0")/.."

stages=${MAKE_STAGES:-test-main test-asan test-fuzz}
make=${MAKE:-make}
logs=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-test.XXXXXX")
trap 'rm -rf "$logs"' EXIT

declare -A title=([test-main]="Haupttests" [test-asan]="Sanitizer-Tests" [test-fuzz]="Fuzzing")
summary=()
failed=0

for stage in $stages; do
  log="$logs/$stage.log"
  start=$(date +%s)
  "$make" --no-print-directory "$stage" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  seconds=$(($(date +%s) - start))
  # ctest: "97% tests passed, 3 tests failed out of 100"; fuzz.sh: "fuzz: 9 passed, 0 failed"
  counts=""
  if line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1); then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    counts="$((total - bad)) von $total Tests bestanden"
  elif line=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1); then
    ok=$(sed -E 's/^fuzz: ([0-9]+) passed.*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) failed.*/\1/' <<<"$line")
    counts="$ok von $((ok + bad)) Fuzz-Zielen ohne Befund"
  elif ((rc != 0)); then
    counts="abgebrochen (Bau oder Vorbereitung fehlgeschlagen)"
  fi
  if ((rc == 0)); then
    result="bestanden"
  else
    result="FEHLGESCHLAGEN"
    failed=$((failed + 1))
  fi
  summary+=("$(printf '  %-16s %-15s %-48s %5d s' "${title[$stage]:-$stage}" "$result" "$counts" "$seconds")")
  # ctest names the failed tests far up in a long log; repeat them here so the summary alone says what broke.
  while IFS= read -r name; do
    summary+=("      fehlgeschlagen: $name")
  done < <(sed -n '/^The following tests FAILED:/,/^$/p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' | sed -E 's/^[[:space:]]+//')
done

echo
echo "make test - Zusammenfassung:"
printf '%s\n' "${summary[@]}"
if ((failed > 0)); then
  echo "make test: $failed Stufe(n) fehlgeschlagen."
  exit 1
fi
echo "make test: alle Stufen bestanden."
