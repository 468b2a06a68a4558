#!/usr/bin/env bash
# The narrow-screen shell in its test harness: both layouts and the open drawer in both themes,
# a selected room and rooms with unread messages, and the failed rooms list.
#   scripts/screens.d/mobile.sh OUT-DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$1
cmake --build --preset default --target features_tst_mobileshellqml >/dev/null
VARNESK_SCREENS_DIR=$out QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  build/default/tests/features_tst_mobileshellqml screens >/dev/null
for n in wide-light wide-dark narrow-light narrow-dark drawer-light drawer-dark drawer-error-dark; do
  [ -f "$out/mobile-$n.png" ] && echo "$out/mobile-$n.png"
done
