#!/usr/bin/env bash
# The private desktop of scripts/with_desktop.sh: the command starts only once the window manager
# holds the display and the accessibility bus answers; a window manager that ends is started
# again; a right click on the bare desktop opens no menu; a window manager that cannot start
# fails the run at once with its own words.
set -uo pipefail
with_desktop="$(cd "$(dirname "$0")/../.." && pwd)/scripts/with_desktop.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Runs inside the desktop. Prints what it finds; the outer test compares.
cat >"$work/inside.sh" <<'INSIDE'
set -u
holder() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p'; }
ours() { for p in $(pgrep -x openbox); do tr '\0' '\n' <"/proc/$p/environ" | grep -qx "DISPLAY=$DISPLAY" && echo "$p"; done; }
first=$(holder)
[ -n "$first" ] && xprop -id "$first" _NET_WM_NAME >/dev/null 2>&1 && echo "wm-at-start"
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q 'boolean true' && echo "bus-at-start"
# A right click on the bare desktop: openbox's root menu would map a window of its own at the
# pointer (as the stock settings do).
xdotool mousemove 641 401 click 3
sleep 0.5
xwininfo -root -children | grep -q '+641+401 *+641+401' || echo "no-menu"
xdotool key Escape
old=$(ours)
kill $old
for _ in $(seq 1 100); do
  now=$(ours)
  if [ -n "$now" ] && [ "$now" != "$old" ]; then
    id=$(holder)
    [ -n "$id" ] && xprop -id "$id" _NET_WM_NAME >/dev/null 2>&1 && { echo "wm-again"; break; }
  fi
  sleep 0.1
done
INSIDE

out=$(bash "$with_desktop" bash "$work/inside.sh" 2>"$work/stderr")
for want in wm-at-start bus-at-start no-menu wm-again; do
  grep -qx "$want" <<<"$out" || fail "inside the desktop: no '$want' (saw: ${out//$'\n'/ }; stderr: $(cat "$work/stderr"))"
done
grep -q "openbox ended" "$work/stderr" || fail "the restart of openbox was not reported: $(cat "$work/stderr")"

# A window manager that cannot start: the run fails in seconds, with its words, and the command never runs.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "openbox: cannot open the display for this test" >&2\nexit 1\n' >"$work/bin/openbox"
chmod +x "$work/bin/openbox"
start=$SECONDS
PATH="$work/bin:$PATH" KELVARIN_DESKTOP_WAIT_SECONDS=3 bash "$with_desktop" touch "$work/ran" 2>"$work/stderr"
status=$?
[ "$status" -ne 0 ] || fail "a desktop without a window manager ran the command"
[ ! -e "$work/ran" ] || fail "the command ran without a window manager"
grep -q "no window manager took display .* within 3 s; openbox said: .*cannot open the display for this test" "$work/stderr" ||
  fail "unclear message: $(cat "$work/stderr")"
[ $((SECONDS - start)) -lt 30 ] || fail "the failing desktop took $((SECONDS - start)) s"

[ "$failed" -eq 0 ] && echo "with_desktop: all cases passed"
exit "$failed"
