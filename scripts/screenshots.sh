#!/usr/bin/env bash
# Makes the pictures in docs/screenshots/ again: each is the real game drawn offscreen
# (`kestrune --screenshot`), with a scene set by driver commands (scripts/screenshots/).
# Scenes after the first launch start from a device that has walked the tutorial.
# Usage: scripts/screenshots.sh [output folder]   (default docs/screenshots)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/docs/screenshots}"
scenes="$root/scripts/screenshots"
bin="${KESTRUNE_BIN:-$root/build/kestrune}"
[ -x "$bin" ] || "$root/scripts/setup.sh"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The tutorial's name step passes when the account service has the name: one of our own
# on a free loopback port, for the walk only.
(cd "$root/services" && [ -d node_modules ] || npm ci --no-audit --no-fund >&2)
node "$root/services/account-service/server.js" --port 0 --db "$work/players.sqlite" > "$work/account.log" &
account=$!
trap 'kill $account 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q '^listening on ' "$work/account.log" && break; sleep 0.1; done
account_url="$(sed -n 's/^listening on //p' "$work/account.log")"
[ -n "$account_url" ] || { echo "[screenshots] the account service did not start" >&2; exit 1; }

# A device through the tutorial: built headless once, copied for each picture.
"$bin" --headless --data-dir "$work/walked" --account-url "$account_url" < "$scenes/tutorial.jsonl" > "$work/walk.log"
if grep -q '"ok":false' "$work/walk.log"; then
  echo "[screenshots] the tutorial walk was refused:" >&2
  grep '"ok":false' "$work/walk.log" >&2
  exit 1
fi

# name, frames drawn after the scene, options
shot() {
  local name="$1" frames="$2" start="$3"
  shift 3
  local data="$work/$name"
  rm -rf "$data"
  if [ "$start" = walked ]; then cp -r "$work/walked" "$data"; fi
  "$bin" --screenshot "$out/$name.png" --frames "$frames" --data-dir "$data" \
    --script "$scenes/$name.jsonl" "$@"
}

shot first-launch 30 fresh --language English
shot build-menu 2 walked --language English
shot placing 2 walked --language English
shot placing-footprint 2 walked --language English
shot wave-fight 20 walked --language English --test
shot laboratory 2 walked --language English --test
shot russian 2 walked --language English

# A ready match seen from both windows: two games paired by our own game server on a free
# loopback port. Which window plays the near side is the server's choice.
node "$root/services/game-server/server.js" --port 0 --host 127.0.0.1 --db "$work/server.sqlite" > "$work/server.log" &
server=$!
trap 'kill $account $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q '^listening on ' "$work/server.log" && break; sleep 0.1; done
server_url="$(sed -n 's/^listening on //p' "$work/server.log")"
[ -n "$server_url" ] || { echo "[screenshots] the game server did not start" >&2; exit 1; }
players=()
for side in a b; do
  rm -rf "$work/match-$side" && cp -r "$work/walked" "$work/match-$side"
  "$bin" --screenshot "$out/match-$side.png" --frames 3 --data-dir "$work/match-$side" \
    --script "$scenes/match.jsonl" --language English --game-server "$server_url" --account-url "$account_url" &
  players+=($!)
done
for p in "${players[@]}"; do wait "$p"; done
echo "[screenshots] written to $out" >&2
