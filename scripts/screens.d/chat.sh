#!/usr/bin/env bash
# The chat pane over rows and rooms of its own, in both themes: an empty room, both sides of a
# chat with attachment cards, a collapsed text and a failed send with Resend, both headers, the
# bubble and background menus, the drop overlay mid-drag, the confirmation of six dropped files
# and the room's device list.
#   scripts/screens.d/chat.sh OUT   (scripts/screens builds the test first)
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$1
cmake --build --preset default --target features_tst_roomchatqml >/dev/null
VARNESK_SCREENS_DIR=$out QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  build/default/tests/features_tst_roomchatqml screens >/dev/null
for theme in light dark; do
  for n in empty joined attachments header-joined header-owned bubble-menu background-menu drop-overlay \
           send-confirm device-list; do
    [ -f "$out/chat-$n-$theme.png" ] && echo "$out/chat-$n-$theme.png"
  done
done
