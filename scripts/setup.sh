#!/usr/bin/env bash
# Installs what is missing on a Debian machine and builds the game. Idempotent: a
# second run installs nothing and rebuilds only what changed. Messages go to stderr.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KESTRUNE_BUILD_DIR:-$root/build}"
build_type="${KESTRUNE_BUILD_TYPE:-RelWithDebInfo}"

packages=(
  cmake ninja-build g++ pkg-config
  nlohmann-json3-dev libsqlite3-dev libcurl4-openssl-dev libboost-dev
  libbullet-dev librecast-dev
  libsdl2-dev libepoxy-dev libimgui-dev libstb-dev fonts-dejavu-core librsvg2-dev
  xvfb xauth libgl1-mesa-dri libgl-dev libegl-dev
  libgtest-dev libbenchmark-dev
  clang-format clang-tidy gcovr
  redis-server postgresql
)

log() { echo "[setup] $*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  as_root apt-get update -qq >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

build() {
  local jobs
  jobs="$(nproc 2>/dev/null || echo 2)"
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "$@" >&2
  fi
  cmake --build "$build_dir" -j "$jobs" >&2
}

# The services' npm modules (better-sqlite3 builds from source here: about 1.5 minutes
# the first time). Reinstalled only when the lock file changed since the last install.
install_services() {
  local dir="$root/services" stamp="$root/services/node_modules/.kestrune-lock"
  [ -f "$dir/package-lock.json" ] || return 0
  # These machines come with Node 20 and its npm; Debian's own nodejs only when none is there.
  if ! command -v npm >/dev/null 2>&1; then
    as_root apt-get update -qq >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm >&2
  fi
  if [ -f "$stamp" ] && cmp -s "$dir/package-lock.json" "$stamp"; then return 0; fi
  log "installing the services' npm modules"
  (cd "$dir" && npm ci --no-audit --no-fund >&2)
  cp "$dir/package-lock.json" "$stamp"
}

install_packages
install_services
build "$@"
