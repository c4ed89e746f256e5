#!/usr/bin/env bash
# A 200 MiB document in the real program: stepping through its sections and typing in
# its last one, against one frame (bench/large.mjs). Under Xvfb; each program gets its
# own session bus from the end-to-end harness.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$root/build/kavelu" ] || { echo "large: $root/build/kavelu is not built" >&2; exit 1; }
# Benchmark runs only: the web process sandbox cannot start as root under Xvfb.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GDK_BACKEND=x11
xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/bench/large.mjs" 2> >(grep -vE 'dbus-daemon|portal|^$' >&2)
