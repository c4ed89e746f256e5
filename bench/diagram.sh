#!/usr/bin/env bash
# The first diagram of a document in the real program against Chromium drawing the same
# diagram with the same Mermaid build and configuration (bench/diagram.mjs), both on two
# cores of the machine. Under Xvfb; each program gets its own session bus from the
# end-to-end harness.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$root/build/kavelu" ] || { echo "diagram: $root/build/kavelu is not built" >&2; exit 1; }
# Benchmark runs only: the web process sandbox cannot start as root under Xvfb.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GDK_BACKEND=x11
taskset -c 0,1 xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/bench/diagram.mjs" 2> >(grep -vE 'dbus-daemon|portal|^$' >&2)
