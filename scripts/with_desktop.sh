#!/usr/bin/env bash
# Runs a command inside a private desktop: Xvfb, openbox, a D-Bus session and the AT-SPI bus.
set -euo pipefail
if [ -z "${KELVARIN_DESKTOP_READY:-}" ]; then
  export KELVARIN_DESKTOP_READY=1
  exec dbus-run-session -- "$0" "$@"
fi
# Xvfb picks a free display itself and writes its number once it accepts clients, so runs side by
# side never share (or lose) a display.
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$number_file"' EXIT
for _ in $(seq 1 600); do
  [ -s "$number_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "with_desktop: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$number_file" ] || { echo "with_desktop: Xvfb gave no display within 30 s" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$number_file")"
for _ in $(seq 1 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
export GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0
"$@"
