#!/usr/bin/env bash
# Checks formatting and lint without changing a file: clang-format (.clang-format) on the C++ of
# src/, tests/, bench/, fuzz/ and tools/; Prettier (ui/.prettierrc.json) on ui/src and ui/tests;
# ESLint on ui/src and ui/tests (ui/eslint.config.js, with the UI's import boundaries) and on the
# browser tests (e2e/eslint.config.mjs); shellcheck on every shell script; flake8 (.flake8) on every
# Python file. Prints what differs and fails if anything does.
# To format instead: clang-format -i <files>; (cd ui && npx prettier --write src tests).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

status=0
echo "== clang-format"
find src tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 clang-format --dry-run -Werror || status=1
echo "== prettier"
(cd ui && npx --no-install prettier --check src tests) || status=1
echo "== eslint"
(cd ui && npx --no-install eslint --max-warnings 0 src tests) || status=1
(cd e2e && ../ui/node_modules/.bin/eslint --max-warnings 0 .) || status=1
echo "== shellcheck"
find . \( -path ./.git -o -path './build*' -o -path ./third_party -o -name node_modules \) -prune -o \
  -type f \( -name '*.sh' -o -path './.ci/*' \) -print0 | sort -z | xargs -0 shellcheck || status=1
echo "== flake8"
flake8 || status=1
exit $status
