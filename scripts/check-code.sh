#!/usr/bin/env bash
# The tree's habits, checked: C++ formatted as .clang-format says, JavaScript as
# .prettierrc.json says, ESLint's recommended rules (eslint.config.js) and clang-tidy's
# checks (.clang-tidy) clean. Exits non-zero on
# the first kind that fails, naming the files.
#   scripts/check-code.sh [format|lint|tidy|all]   (default all)
# KESTRUNE_TIDY=all|changed|off picks the files clang-tidy reads: every C++ source of
# the build (about 35 core-minutes), the sources changed since the newest tag (or the
# last 20 commits) and the working tree's changes, or none. Unset: all on 8 cores or
# more, changed below.
# KESTRUNE_BUILD_DIR names the build whose compile_commands.json clang-tidy reads.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
what="${1:-all}"
jobs="$(nproc 2>/dev/null || echo 2)"
build_dir="${KESTRUNE_BUILD_DIR:-$root/build}"

log() { echo "[check] $*" >&2; }

cpp_files() { git ls-files -- '*.cpp' '*.h' '*.h.in'; }
js_files() { git ls-files -- '*.js' '*.mjs'; }

check_format() {
  log "clang-format: $(cpp_files | wc -l) files"
  cpp_files | xargs -r -P "$jobs" -n 20 clang-format --dry-run --Werror
  local prettier="$root/services/node_modules/.bin/prettier"
  log "prettier: $(js_files | wc -l) files"
  js_files | xargs -r "$prettier" --check --log-level warn
}

check_lint() {
  log "eslint: $(js_files | wc -l) files"
  js_files | xargs -r "$root/services/node_modules/.bin/eslint" --max-warnings 0
}

changed_sources() {
  local since
  since="$(git describe --tags --abbrev=0 2>/dev/null || true)"
  if [ -z "$since" ]; then since="$(git rev-list -n 1 --skip=20 HEAD 2>/dev/null || true)"; fi
  { if [ -n "$since" ]; then git diff --name-only "$since" HEAD; else git ls-files; fi
    git diff --name-only HEAD; } | { grep -E '\.cpp$' || true; } | sort -u | while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done
}

check_tidy() {
  local mode="${KESTRUNE_TIDY:-}"
  if [ -z "$mode" ]; then if [ "$jobs" -ge 8 ]; then mode=all; else mode=changed; fi; fi
  [ "$mode" = off ] && { log "clang-tidy: off"; return 0; }
  [ -f "$build_dir/compile_commands.json" ] || { log "clang-tidy needs $build_dir/compile_commands.json (scripts/setup.sh makes it)"; return 1; }
  local filter='(src|tests|bench)/.*\.cpp$'
  if [ "$mode" = changed ]; then
    local files
    files="$(changed_sources)"
    [ -n "$files" ] || { log "clang-tidy: no C++ source changed"; return 0; }
    filter="($(echo "$files" | sed 's/[.]/[.]/g' | paste -sd'|'))$"
  fi
  log "clang-tidy ($mode files, $jobs jobs)"
  local out
  out="$(mktemp)"
  # The build's flags are g++'s (-Wno-restrict, and -Werror in CI): clang reads them for
  # the checks only, so its own compiler warnings stay warnings and unknown options pass.
  if ! run-clang-tidy -p "$build_dir" -j "$jobs" -quiet -extra-arg=-Wno-error -extra-arg=-Wno-unknown-warning-option \
    "$filter" >"$out" 2>&1 || grep -q 'error:' "$out"; then
    grep -E 'error:|warning:' "$out" | sort -u >&2 || cat "$out" >&2
    rm -f "$out"
    return 1
  fi
  rm -f "$out"
}

case "$what" in
  format) check_format ;;
  lint) check_lint ;;
  tidy) check_tidy ;;
  all) check_format; check_lint; check_tidy ;;
  *) echo "usage: $0 [format|lint|tidy|all]" >&2; exit 2 ;;
esac
log "clean"
