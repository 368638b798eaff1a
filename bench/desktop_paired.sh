#!/usr/bin/env bash
# Desktop reads as whole processes, ours against the plain tool doing the same read, run in turn:
#
#   bash scripts/with_desktop.sh bash bench/desktop_paired.sh [BUILD_DIR] [RUNS]
#
# The desktop holds an xterm and gtk3-widget-factory (the active window, about 180 accessible
# elements). Pairs: the desktop state (X, /proc and the active window's accessibility tree; the
# answer of both get_state and list_windows) against xdotool + wmctrl + a Python AT-SPI walk of
# the same 40 elements; for reference, the same against the plain tools that read X alone
# (xdotool for the active window, wmctrl -lp for the window list); a screenshot against
# ImageMagick's import. Everything it makes is removed at the end.
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-15}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work"
xterm -T "bench xterm" -e sleep 600 &
gtk3-widget-factory &
for _ in $(seq 1 200); do
  xdotool search --name "GTK+ Widget Factory" >/dev/null 2>&1 && break
  sleep 0.05
done
sleep 1  # let the widget factory finish laying out
# The xterm may map last and take the focus: activate the widget factory until it is active.
for _ in $(seq 1 50); do
  xdotool search --name "GTK+ Widget Factory" windowactivate --sync >/dev/null 2>&1 || true
  [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "gtk3-widget-factory" ] && break
  sleep 0.2
done
[ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "gtk3-widget-factory" ] || { echo "the widget factory did not become active" >&2; exit 1; }

cat >"$work/atspi_walk.py" <<'PY'
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
active = None
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    for j in range(app.get_child_count()):
        w = app.get_child_at_index(j)
        if w.get_state_set().contains(Atspi.StateType.ACTIVE):
            active = w
out, stack = [], [active] if active else []
while stack and len(out) < 41:
    e = stack.pop(0)
    out.append((e.get_name(), e.get_accessible_id(), e.get_role_name(), e.get_process_id(),
                e.get_state_set().contains(Atspi.StateType.ENABLED)))
    stack[0:0] = [e.get_child_at_index(k) for k in range(e.get_child_count())]
print(len(out))
PY
cat >"$work/plain_state.sh" <<SH
#!/bin/sh
xdotool getactivewindow getwindowname getwindowpid >/dev/null
wmctrl -lp >/dev/null
exec /usr/bin/python3 "$work/atspi_walk.py"
SH
chmod +x "$work/plain_state.sh"

cat >"$work/plain_windows.sh" <<SH
#!/bin/sh
xdotool getactivewindow getwindowname getwindowpid >/dev/null
exec wmctrl -lp >/dev/null
SH
chmod +x "$work/plain_windows.sh"

echo "== desktop state (get_state, list_windows): kelvarin-desktop get-state (A) vs xdotool + wmctrl + Python AT-SPI walk (B)"
python3 "$here/paired_runs.py" -n "$runs" --vs "$work/plain_state.sh" -- "$build/kelvarin-desktop" get-state
echo "== reference, X alone: kelvarin-desktop get-state (A) vs xdotool getactivewindow + wmctrl -lp (B)"
python3 "$here/paired_runs.py" -n "$runs" --vs "$work/plain_windows.sh" -- "$build/kelvarin-desktop" get-state
echo "== process start alone: kelvarin-desktop without a command (A; it prints its usage, exit status 2) vs /bin/true (B)"
python3 "$here/paired_runs.py" -n "$runs" --vs /bin/true -- "$build/kelvarin-desktop"
echo "== screenshot of the whole screen: kelvarin-desktop screenshot (A) vs import -window root (B)"
python3 "$here/paired_runs.py" -n "$runs" --vs "import -window root $work/b.png" -- "$build/kelvarin-desktop" screenshot "$work/a.png"
