#!/usr/bin/env bash
# The main road of a file offer from outside: info, prepare-upload and upload with curl against
# a receiver process listening on 127.0.0.1 only.
set -euo pipefail
receiver=$1
work=$(mktemp -d)
coproc SERVER { exec "$receiver" --serve 0 "$work/inbox"; }
server_pid=$SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

port=
while read -r -t 60 word value <&"${SERVER[0]}"; do
  if [ "$word" = PORT ]; then port=$value; break; fi
done
[ -n "$port" ] || { echo "receiver did not start"; exit 1; }
base="http://127.0.0.1:$port/api/trelvo/v2"

info=$(curl -sS --fail "$base/info")
echo "info: $info"
grep -q '"alias":"Receiver"' <<<"$info"

printf 'hello from curl\n' > "$work/note.txt"
size=$(stat -c %s "$work/note.txt")
hash=$(sha256sum "$work/note.txt" | cut -d' ' -f1)
offer='{"info":{"alias":"Curl","version":"2.1","deviceModel":null,"deviceType":"headless","fingerprint":"CURL","port":53317,"protocol":"http","download":false},"files":{"n":{"id":"n","fileName":"note.txt","size":'$size',"fileType":"text/plain","hash":"'$hash'"}}}'
prepared=$(curl -sS --fail -X POST -H 'content-type: application/json' --data "$offer" "$base/prepare-upload")
echo "prepare-upload: $prepared"
session=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["sessionId"])' <<<"$prepared")
token=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["files"]["n"])' <<<"$prepared")

# a wrong token is refused, the right one saves the file
code=$(curl -sS -o /dev/null -w '%{http_code}' -X POST --data-binary @"$work/note.txt" \
  "$base/upload?sessionId=$session&fileId=n&token=wrong")
[ "$code" = 403 ] || { echo "wrong token answered $code"; exit 1; }
curl -sS --fail -X POST --data-binary @"$work/note.txt" "$base/upload?sessionId=$session&fileId=n&token=$token"
echo

cmp "$work/note.txt" "$work/inbox/note.txt"
if ls -A "$work/inbox" | grep -q '\.part'; then echo "part file left behind"; exit 1; fi
