#!/usr/bin/env bash
# screens.sh OUTDIR: a screenshot of the Windows host's window with its stand-in view, taken under
# Wine and Xvfb from the build in build/host; prints the PNG's path.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
exec python3 "$here/wine_cases.py" --bin "${VARNESK_HOST_BUILD_DIR:-$root/build/host}/bin" screens "$1"
