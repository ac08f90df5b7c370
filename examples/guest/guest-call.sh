#!/bin/sh
# A guest call: one caller who reached the door without a BBS in between, from
# telnetd, a systemd socket unit or socat. The call gets a node of its own and a
# DOOR.SYS made from guest-door.sys, naming the caller GUEST and the caller's
# address, so that each address comments once; then QUILLO runs in this
# script's folder, which holds QUILLO.CNF and comment.txt.
#   guest-call.sh [quillo's options for the caller's line]
# The caller's address comes from REMOTE_ADDR (systemd sets it; give it to
# telnetd's login program with env) or SOCAT_PEERADDR (socat sets it).
set -u
door=$(cd "$(dirname "$0")" && pwd) || exit 1
address=$(printf '%s' "${REMOTE_ADDR:-${SOCAT_PEERADDR:-unknown}}" | tr -cd '0-9A-Za-z.:-' | cut -c1-26)

# The lowest node number no other guest call holds.
mkdir -p "$door/calls" || exit 1
node=1
until mkdir "$door/calls/node$node" 2>/dev/null; do
    node=$((node + 1))
    [ "$node" -le 250 ] || exit 1
done
trap 'rm -rf "$door/calls/node$node"' EXIT
trap 'exit 157' HUP TERM

sed -e "4s/.*/$node/" -e "10s/.*/GUEST $address/" "$door/guest-door.sys" > "$door/calls/node$node/DOOR.SYS"
cd "$door" || exit 1
/usr/bin/quillo "$@" --drop-dir "$door/calls/node$node" --drop-file door --log "$door/quillo.log" QUILLO.CNF
