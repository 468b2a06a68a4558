#!/usr/bin/env bash
# Lints every QML file of the application with qmllint against the built QML modules. Qt 6.4's
# qmllint has no warning budget: each category named here fails on any warning. The categories
# left off still warn on unqualified access from delegates, texts read from maps and one
# control's private import.
set -uo pipefail
qmllint=$1 modules=$2 sources=$3
checked=(alias deprecated inheritance-cycle plugin required signal with)
off=(compiler controls-sanity deferred-property-id import multiline-strings multiple-attached-objects
     property type unqualified unused-imports)
args=(-I "$modules")
for c in "${checked[@]}"; do args+=("--$c" warning); done
for c in "${off[@]}"; do args+=("--$c" disable); done
status=0
count=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  "$qmllint" "${args[@]}" "$file" || { echo "qmllint: $file"; status=1; }
done < <(find "$sources" -name '*.qml' -print0 | sort -z)
[ "$count" -gt 0 ] || { echo "qmllint: no QML files under $sources"; exit 1; }
exit "$status"
