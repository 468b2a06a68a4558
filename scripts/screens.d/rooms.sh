#!/usr/bin/env bash
# The rail (light and dark), the nearby list, the join dialog (form, picker, waiting), the
# approval, leave and invite dialogs and the room device list, rendered offscreen by the rooms'
# view test over rooms of its own; the invite's code is decoded by zbarimg there.
#   scripts/screens.d/rooms.sh DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(realpath -m "$1")
mkdir -p "$out"
cmake --build --preset default --target features_tst_roomsqml >/dev/null
VARNESK_SCREENS_DIR=$out QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  build/default/tests/features_tst_roomsqml >/dev/null
for n in rail-light rail-dark nearby-devices join-form join-picker join-waiting approval-dialog \
         leave-dialog invite-dialog device-list; do
  if [ -f "$out/$n.png" ]; then echo "$out/$n.png"; else echo "rooms.sh: $n.png was not written" >&2; fi
done
