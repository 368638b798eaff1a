#!/usr/bin/env bash
# Runs a command inside a private desktop: Xvfb, openbox, a D-Bus session and the AT-SPI bus.
set -euo pipefail
if [ -z "${KELVARIN_DESKTOP_READY:-}" ]; then
  export KELVARIN_DESKTOP_READY=1
  exec dbus-run-session -- "$0" "$@"
fi
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
export GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0
"$@"
