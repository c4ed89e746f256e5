#!/usr/bin/env bash
# A real chapter in the writing view against the source view in the real window: see
# bench/chapter.mjs. Runs under Xvfb with the end-to-end harness, each program in
# a home of its own with its own session bus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "${KAVELU_E2E_BINARY:-$root/build/kavelu}" ] || { echo "chapter: ${KAVELU_E2E_BINARY:-$root/build/kavelu} is not built" >&2; exit 1; }
# Benchmark runs only: the web process sandbox cannot start as root under Xvfb.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GDK_BACKEND=x11
# A binary given beforehand (another build, to compare) is the one measured.
export KAVELU_E2E_BINARY=${KAVELU_E2E_BINARY:-$root/build/kavelu}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home TMPDIR=$scratch
mkdir -p "$HOME"
xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/bench/chapter.mjs" 2> >(grep --line-buffered -vE 'dbus-daemon|portal|^$' >&2)
