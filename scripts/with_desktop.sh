#!/usr/bin/env bash
# Runs a command inside a private desktop: Xvfb, openbox, a D-Bus session and the AT-SPI bus.
# The command starts only once the window manager holds the display and the accessibility bus
# answers; a desktop that cannot be had fails at once, with the window manager's own words.
set -euo pipefail
if [ -z "${KELVARIN_DESKTOP_READY:-}" ]; then
  export KELVARIN_DESKTOP_READY=1
  exec dbus-run-session -- "$0" "$@"
fi
say() { echo "with_desktop: $*" >&2; }
# How long the window manager and the accessibility bus may take to come up, in tenths of a second.
wait_tenths=$(( ${KELVARIN_DESKTOP_WAIT_SECONDS:-60} * 10 ))

desktop_dir=$(mktemp -d)
wm_log="$desktop_dir/openbox.log"
xvfb_pid='' keeper_pid='' bus_pid=''
cleanup() {
  for pid in $keeper_pid $bus_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$desktop_dir"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts clients, so runs side by
# side never share (or lose) a display. -noreset: by default the server resets whenever its last
# client leaves, dropping the root window's properties (the accessibility bus address among them)
# and refusing a window manager that connects during the reset.
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$desktop_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 600); do
  [ -s "$desktop_dir/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { say "Xvfb did not start"; exit 1; }
  sleep 0.05
done
[ -s "$desktop_dir/display" ] || { say "Xvfb gave no display within 30 s"; exit 1; }
display=$(head -n 1 "$desktop_dir/display")
export DISPLAY=":$display"

# openbox with its stock settings less the root window's menus and desktop switching: the tests
# click, scroll and type on the screen, and a stray right click on the bare desktop would open a
# menu whose "Exit" ends the window manager; a stray scroll would switch to an empty desktop.
sed -e '/<context name="Root">/,/<\/context>/d' -e '/<context name="Desktop">/,/<\/context>/d' \
  /etc/xdg/openbox/rc.xml >"$desktop_dir/rc.xml"

# The keeper starts openbox again whenever it ends, and says so: the suite runs for many minutes.
(
  trap 'kill $wm 2>/dev/null; exit 0' TERM
  starts=0
  while kill -0 "$xvfb_pid" 2>/dev/null; do
    openbox --config-file "$desktop_dir/rc.xml" >>"$wm_log" 2>&1 &
    wm=$!
    wait "$wm" || true
    kill -0 "$xvfb_pid" 2>/dev/null || break
    starts=$((starts + 1))
    say "openbox ended ($(tail -n 1 "$wm_log" 2>/dev/null)); starting it again ($starts)"
    sleep 0.2
  done
) &
keeper_pid=$!

wm_holds_display() {
  local id
  id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
  [ -n "$id" ] && xprop -id "$id" _NET_WM_NAME >/dev/null 2>&1
}
for _ in $(seq 1 "$wait_tenths"); do wm_holds_display && break; sleep 0.1; done
wm_holds_display || { say "no window manager took display $DISPLAY within $((wait_tenths / 10)) s; openbox said: $(cat "$wm_log")"; exit 1; }

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus_pid=$!
bus_answers() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 1 "$wait_tenths"); do bus_answers && break; sleep 0.1; done
bus_answers || { say "the accessibility bus (org.a11y.Bus) did not answer within $((wait_tenths / 10)) s"; exit 1; }

export GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0
"$@"
