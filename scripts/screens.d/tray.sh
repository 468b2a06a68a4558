#!/usr/bin/env bash
# The tray icon in trayer's panel and its open menu (the real application, in a network
# namespace of its own with loopback only), and a room message's notification as dunst draws
# it (raised by the application's notification service in a small program, on a private
# session bus), under Xvfb with openbox. Needs root (ip netns).
#   scripts/screens.d/tray.sh OUT-DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
out=$(realpath -m "$1")
mkdir -p "$out"
build=$root/build/default

case "${2:-}" in
"")
  cmake --build --preset default --target varnesk varnesk_screentool varnesk_notifytool >/dev/null
  ns=varnesk-tray-screens-$$
  ip netns add "$ns"
  trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
  ip -n "$ns" link set lo up
  ip netns exec "$ns" bash "$0" "$out" --inside
  exit 0
  ;;
--bubble)
  # On the private bus of dbus-run-session: dunst owns the notification name, the program
  # raises the notification, and the bubble is grabbed.
  dunst -config "$3" >/dev/null 2>&1 &
  dunst_pid=$!
  trap 'kill $dunst_pid 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null \
      | grep -q 'boolean true' && break
    sleep 0.1
  done
  "$build/tests/varnesk_notifytool" "Design team" "Ann: Could you send me the slides from this morning?"
  bubble=$(timeout 10 xdotool search --sync --onlyvisible --class Dunst | head -n 1)
  sleep 0.5 # let the bubble draw
  "$build/tests/varnesk_screentool" window "$bubble" "$out/notification-bubble.png" \
    && echo "$out/notification-bubble.png"
  exit 0
  ;;
esac

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
tool=$build/tests/varnesk_screentool

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
read -r -t 20 display <&3
pids+=($!)
export DISPLAY=:$display QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

# The notification: dunst keeps it until clicked (timeout 0), top right under the panel.
cat > "$work/dunstrc" <<'EOF'
[global]
    width = 360
    height = 120
    origin = top-right
    offset = 16x48
    font = Noto Sans CJK SC 11
    padding = 12
    horizontal_padding = 14
    frame_width = 1
    frame_color = "#c8c8c8"
    format = "<b>%s</b>\n%b"
    icon_position = off
    show_indicators = no
    mouse_left_click = do_action, close_current
[urgency_normal]
    background = "#ffffff"
    foreground = "#1f1f1f"
    timeout = 0
EOF
dbus-run-session -- bash "$0" "$out" --bubble "$work/dunstrc" || echo "tray.sh: no notification bubble" >&2

# The tray: trayer as the host (no session bus, so Qt embeds the icon), the application with
# minimise-to-tray on.
trayer --edge top --align right --height 30 --widthtype request >/dev/null 2>&1 & pids+=($!)
home=$work/app
mkdir -p "$home/config/varnesk" "$home/data/varnesk" "$home/home/Downloads"
echo '{"tv_theme":"light","tv_minimize_to_tray":true}' > "$home/config/varnesk/preferences.json"
HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  XDG_DOWNLOAD_DIR=$home/home/Downloads DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
  VARNESK_INSTANCE_PORT=$((40000 + RANDOM % 20000)) "$build/src/app/varnesk" > "$work/app.log" 2>&1 &
pids+=($!)
# "x y width height" of the application's small mapped window: the icon trayer embedded.
tray_icon() {
  local id info x y w h
  for id in $(xdotool search --class varnesk 2>/dev/null); do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<< "$info" || continue
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<< "$info")
    y=$(awk '/Absolute upper-left Y:/ {print $4}' <<< "$info")
    w=$(awk '/Width:/ {print $2}' <<< "$info")
    h=$(awk '/Height:/ {print $2}' <<< "$info")
    if [ "$w" -le 64 ] && [ "$h" -le 64 ] && [ "$x" -ge 0 ]; then echo "$x $y $w $h"; return 0; fi
  done
  return 1
}
icon=
for _ in $(seq 300); do
  icon=$(tray_icon || true)
  [ -n "$icon" ] && break
  sleep 0.1
done
if [ -z "$icon" ]; then
  echo "tray.sh: the tray icon was not embedded" >&2
  exit 0
fi
read -r ix iy iw ih <<< "$icon"
sleep 0.5
# The panel's corner around the icon, and with the menu of a right click below it.
"$tool" grab "$out/tray-icon.png" $((1280 - 160)) 0 160 40 && echo "$out/tray-icon.png"
xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 3
sleep 1
"$tool" grab "$out/tray-menu.png" $((1280 - 320)) 0 320 160 && echo "$out/tray-menu.png"
