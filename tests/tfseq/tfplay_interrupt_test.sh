#!/usr/bin/env bash
# Ctrl-C while tfplay plays: the sequencer is stopped (silencing sent), its
# thread ends, and the exit status is 130. Synchronised on tfplay's
# "playing" line, not on time. The fixture holds a note for three seconds:
# the stop takes effect after that wait (the Note Off under the cursor still
# goes out), and the note after it is never played.
set -euo pipefail
tfplay=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/out"
"$tfplay" --virtual "$fixtures/long_rest.mid" >"$work/out" 2>&1 &
pid=$!
exec 3<"$work/out"
read -r first <&3
[[ $first == playing ]] || { echo "unexpected first line: $first"; exit 1; }
kill -INT "$pid"
rest=$(cat <&3)
status=0
wait "$pid" || status=$?
[[ $status == 130 ]] || { echo "exit status $status, expected 130"; echo "$rest"; exit 1; }
notes_off=$(grep -c '^out B. 7B 00$' <<<"$rest" || true)
# Once when the thread started, then for the stop: once, or twice when the
# stop's post (given during a wait) is seen again by the Stopped state's own
# wait before the unset arrives.
[[ $notes_off == 32 || $notes_off == 48 ]] || { echo "expected the silencing on start and stop, got $notes_off messages"; echo "$rest"; exit 1; }
tail -n1 <<<"$rest" | grep -qx 'out FF' || { echo "no final System Reset"; echo "$rest"; exit 1; }
grep -q '^out 90 3E 40$' <<<"$rest" && { echo "played on after the stop"; exit 1; }
echo "interrupted cleanly"
