#!/usr/bin/env bash
# Installs every system and npm package Kelvarin needs on Debian 12. Idempotent: quiet when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libsqlite3-dev sqlite3 nlohmann-json3-dev libicu-dev libpcre2-dev libcurl4-openssl-dev
  libcpp-httplib-dev libfmt-dev libhowardhinnant-date-dev libssl-dev libexpected-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy
  libx11-dev libxext-dev libxtst-dev libatspi2.0-dev libdbus-1-dev libpng-dev ripgrep
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format shellcheck flake8
  xvfb xauth openbox dbus dbus-x11 at-spi2-core gtk-3-examples x11-utils xdotool xterm xfonts-base
  python3 python3-gi gir1.2-atspi-2.0
  wmctrl scrot imagemagick tesseract-ocr tesseract-ocr-eng python3-requests python3-bs4
  chromium
  curl ca-certificates xdg-utils git
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# V8 for chart rendering comes from Debian's libnode. A newer Node.js package on some images blocks
# installing libnode-dev, so we unpack Debian's packages into the build tree instead.
LIBNODE_DIR="$PWD/third_party/libnode"
if [ ! -f "$LIBNODE_DIR/.done" ]; then
  echo "setup: unpacking Debian libnode into $LIBNODE_DIR"
  tmp=$(mktemp -d)
  ( cd "$tmp" && apt-get download libnode108 libnode-dev >/dev/null 2>&1 ) || {
    apt-get update -qq && ( cd "$tmp" && apt-get download libnode108 libnode-dev >/dev/null ); }
  rm -rf "$LIBNODE_DIR"; mkdir -p "$LIBNODE_DIR"
  for deb in "$tmp"/*.deb; do dpkg -x "$deb" "$LIBNODE_DIR"; done
  rm -rf "$tmp"
  touch "$LIBNODE_DIR/.done"
fi

# npm packages: the UI, the chart bundle and the browser-test driver.
if [ -f ui/package.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    echo "setup: npm install (ui)"
    if ! (cd ui && npm ci --no-audit --no-fund --loglevel=error >/dev/null 2>&1); then
      (cd ui && npm install --no-audit --no-fund --loglevel=error >/dev/null)
    fi
  fi
fi
if [ ! -d charts/node_modules ] || [ charts/package-lock.json -nt charts/node_modules/.package-lock.json ]; then
  echo "setup: npm ci (charts)"
  (cd charts && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
