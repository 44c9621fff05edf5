#!/usr/bin/env bash
# Installs what is missing on a Debian machine and builds the game. Idempotent: a
# second run installs nothing and rebuilds only what changed. Messages go to stderr.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KESTRUNE_BUILD_DIR:-$root/build}"
build_type="${KESTRUNE_BUILD_TYPE:-RelWithDebInfo}"

packages=(
  cmake ninja-build g++ pkg-config
  nlohmann-json3-dev libsqlite3-dev libcurl4-openssl-dev libboost-dev libssl-dev openssl
  libbullet-dev librecast-dev
  libsdl2-dev libepoxy-dev libimgui-dev libstb-dev fonts-dejavu-core librsvg2-dev
  xvfb xauth libgl1-mesa-dri libgl-dev libegl-dev
  libgtest-dev libbenchmark-dev
  clang-format clang-tidy gcovr
  redis-server postgresql haproxy
)
# How long to wait for the package manager while another install holds its lock.
apt_lock_wait="${KESTRUNE_APT_LOCK_WAIT:-900}"
apt_lock_poll="${KESTRUNE_APT_LOCK_POLL:-5}"

log() { echo "[setup] $*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get as root; while another install holds the package manager's lock (dpkg's or
# the package lists'), waits for it, up to $apt_lock_wait seconds, instead of failing.
apt_get() {
  local out waited=0 status
  out="$(mktemp)"
  while :; do
    status=0
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$out" || status=$?
    if [ "$status" -eq 0 ] || ! grep -qiE 'could not (get|open) lock|unable to (acquire|lock)|is another process using it' "$out"; then
      cat "$out" >&2
      break
    fi
    if [ "$waited" -ge "$apt_lock_wait" ]; then
      cat "$out" >&2
      log "gave up after ${waited} s: another install still holds the package manager's lock"
      log "(see what runs with: ps -ef | grep -E 'apt|dpkg'; then run scripts/setup.sh again)"
      break
    fi
    [ "$waited" -eq 0 ] && log "the package manager is busy (another install holds its lock); waiting for it, up to ${apt_lock_wait} s"
    sleep "$apt_lock_poll"
    waited=$((waited + apt_lock_poll))
  done
  rm -f "$out"
  return "$status"
}

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  apt_get update -qq >&2
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >&2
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
    apt_get update -qq >&2
    apt_get install -y -qq --no-install-recommends nodejs npm >&2
  fi
  if [ -f "$stamp" ] && cmp -s "$dir/package-lock.json" "$stamp"; then return 0; fi
  log "installing the services' npm modules"
  (cd "$dir" && npm ci --no-audit --no-fund >&2)
  cp "$dir/package-lock.json" "$stamp"
}

# Sourced (by its tests), it only defines the functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  install_packages
  install_services
  build "$@"
fi
