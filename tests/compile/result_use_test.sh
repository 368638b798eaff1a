#!/usr/bin/env bash
# A Result nobody reads does not compile with the build's own flags, while one that is read, or
# dropped on purpose with (void), does. Usage: result_use_test.sh COMPILER SRC_DIR FLAG...
set -euo pipefail
compiler="$1" src="$2"
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# body of a function | what the compiler says (empty: it compiles)
cases=(
  "made();|ignoring returned value of type 'kelvarin::Result<int>'"
  "Result<> r = done(); (void)r; done();|ignoring returned value of type 'kelvarin::Result<>'"
  "context(made(), \"while testing\");|ignoring returned value of type 'kelvarin::Result<int>'"
  "auto r = made(); if (!r) return 1;|"
  "(void)done();  // nothing to do on failure|"
  "if (auto r = made(); r) return *r;|"
)
for i in "${!cases[@]}"; do
  IFS='|' read -r body want <<<"${cases[$i]}"
  cat >"$work/$i.cpp" <<CPP
#include "support/error.h"
using namespace kelvarin;
Result<int> made() { return 1; }
Result<> done() { return {}; }
int main() {
  $body
  return 0;
}
CPP
  out=$("$compiler" -std=c++20 "$@" -I"$src" -fsyntax-only "$work/$i.cpp" 2>&1) && got=0 || got=$?
  out=${out//[‘’]/\'}
  if [[ -z "$want" && "$got" != 0 ]]; then
    echo "FAIL: '$body' should compile: $out"
    failed=1
  elif [[ -n "$want" && ( "$got" == 0 || "$out" != *"$want"* || "$out" != *"[-Werror=unused-result]"* ) ]]; then
    echo "FAIL: '$body' should not compile with '$want'; exit $got: $out"
    failed=1
  fi
done
exit $failed
