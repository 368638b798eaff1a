#!/usr/bin/env bash
# Checks formatting and lint without changing a file: clang-format (.clang-format) on the C++ of
# src/, tests/, bench/, fuzz/ and tools/; Prettier (ui/.prettierrc.json) on ui/src and ui/tests;
# ESLint on ui/src, ui/tests, ui/tools and the UI's configs (ui/eslint.config.js, with the UI's
# import boundaries) and on the node scripts of e2e/ and bench/ (eslint.config.mjs); shellcheck
# on every shell script and flake8 (.flake8) on every Python file, each known by its ending or,
# without one, by its #! line. Prints what differs and fails if anything does.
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
(cd ui && npx --no-install eslint --max-warnings 0 src tests tools eslint.config.js vite.config.ts) || status=1
ui/node_modules/.bin/eslint --max-warnings 0 eslint.config.mjs e2e bench || status=1

# The files of the tree outside builds and installed packages, one a line.
tree_files() {
  find . \( -path ./.git -o -path './build*' -o -path ./third_party -o -name node_modules \) -prune -o -type f -print |
    sort
}
# Files with no ending whose #! line runs the program matching $1.
scripts_without_ending() {
  tree_files | while read -r f; do
    case "${f##*/}" in
      *.*) ;;
      *) head -n 1 "$f" | grep -Eq "^#!.*[/ ]($1)\b" && echo "$f" ;;
    esac
  done
}
echo "== shellcheck"
{ tree_files | grep '\.sh$'; scripts_without_ending 'bash|sh'; } | tr '\n' '\0' | xargs -0 shellcheck || status=1
echo "== flake8"
# flake8 finds the .py files itself (.flake8 says where not to look); the rest are named.
mapfile -t python_scripts < <(scripts_without_ending 'python3?')
flake8 . "${python_scripts[@]}" || status=1
exit $status
