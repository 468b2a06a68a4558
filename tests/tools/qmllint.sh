#!/usr/bin/env bash
# Lints every QML file of the application with qmllint against the built QML modules. Qt 6.4's
# qmllint has no warning budget: each category named here fails on any warning. Those left off
# cannot be clean under Qt 6.4: compiler (bytecode the 6.4 compiler has no instruction for,
# qlonglong properties, members of non-final types), controls-sanity (it flags every anchor and
# every handler, a rule for writing controls, not for using them), import and type (the Basic
# style's private ProgressBarImpl has incomplete type information; qlonglong is unknown; texts
# read from maps), property (list models over a template base are not seen as QObjects),
# unqualified (6.4 counts any id of the enclosing file read from inside a delegate or other
# Component as unqualified) and deferred-property-id (6.4 counts an id inside a delegate of a
# contentItem too, where delegates name themselves by id).
set -uo pipefail
qmllint=$1 modules=$2 sources=$3
checked=(alias deprecated inheritance-cycle multiline-strings multiple-attached-objects plugin required signal
         unused-imports with)
off=(compiler controls-sanity deferred-property-id import property type unqualified)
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
