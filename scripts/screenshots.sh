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

# A device through the tutorial: built headless once, copied for each picture.
"$bin" --headless --data-dir "$work/walked" < "$scenes/tutorial.jsonl" > "$work/walk.log"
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
shot wave-fight 20 walked --language English --test
shot laboratory 2 walked --language English --test
shot russian 2 walked --language English
echo "[screenshots] written to $out" >&2
