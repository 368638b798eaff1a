#!/usr/bin/env bash
# Runs every CTest test of build/ once. A test labelled "screen" shares the X screen, the browser
# and the machine's load with the whole suite: when it fails it gets one more try, printed below
# with its first failure. Any other test fails the run on its first failure. A test that skips
# (a desktop test without a screen) is counted as skipped, never as passed. The last line says
# "ctest: N passed, N failed, N skipped".
set -uo pipefail
cd "$(dirname "$0")/../build" || exit 1
jobs=${CTEST_JOBS:-$(nproc)}
total=$(ctest -N | sed -n 's/^Total Tests: //p')

first_output=Testing/Temporary/FirstTryOutput.log
mkdir -p Testing/Temporary
ctest --output-on-failure -j "$jobs" --timeout 600 | tee "$first_output"
first_status=${PIPESTATUS[0]}
# CTest names them after its summary: "The following tests did not run:", then one a line, as
# "  417 - OsTool.PointerAndKeyArgumentErrors (Skipped)" (or "Disabled").
mapfile -t skipped < <(awk '
  /^The following tests did not run:/ { on = 1; next }
  on && /^[[:space:]]+[0-9]+ - / { sub(/^[[:space:]]+[0-9]+ - /, ""); print; next }
  { on = 0 }' "$first_output")
for name in "${skipped[@]}"; do echo "skipped: $name"; done

if [ "$first_status" -eq 0 ]; then
  echo "ctest: $((total - ${#skipped[@]})) passed, 0 failed, ${#skipped[@]} skipped"
  exit 0
fi
cp Testing/Temporary/LastTest.log Testing/Temporary/FirstTry.log
mapfile -t failed < <(sed 's/^[0-9]*://' Testing/Temporary/LastTestsFailed.log)
mapfile -t screen < <(ctest -N -L 'screen$' | sed -n 's/^ *Test *#[0-9]*: //p')

retry=() hard=()
for name in "${failed[@]}"; do
  if printf '%s\n' "${screen[@]}" | grep -qxF -- "$name"; then retry+=("$name"); else hard+=("$name"); fi
done

still=()
for name in "${retry[@]}"; do
  echo "==== retry: $name failed its first try, which printed:"
  awk -v name="$name" '
    $0 ~ /^[0-9]+\/[0-9]+ Testing: / { on = (substr($0, index($0, "Testing: ") + 9) == name) }
    on { print "  | " $0 }
    on && $0 ~ /end time:/ { on = 0 }' Testing/Temporary/FirstTry.log | tail -n 80
  pattern="^$(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|/]/\\&/g')\$"
  if ctest --output-on-failure --timeout 600 -R "$pattern"; then
    echo "==== retry: $name passed on its second try"
  else
    still+=("$name")
  fi
done

failures=$((${#hard[@]} + ${#still[@]}))
for name in "${hard[@]}"; do echo "failed (no retry, not a screen test): $name"; done
for name in "${still[@]}"; do echo "failed twice: $name"; done
echo "ctest: $((total - failures - ${#skipped[@]})) passed, $failures failed, ${#skipped[@]} skipped"
[ "$failures" -eq 0 ]
