#!/usr/bin/env bash
# Whether a keystroke grows slower over a long session: 2,000 keys typed and deleted in
# one document of the real program under Xvfb, timed in batches (bench/keygrowth.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$root/build/kavelu" ] || { echo "keygrowth: $root/build/kavelu is not built" >&2; exit 1; }
# Benchmark runs only: the web process sandbox cannot start as root under Xvfb.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GDK_BACKEND=x11
xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/bench/keygrowth.mjs" 2> >(grep -vE 'dbus-daemon|portal|^$' >&2)
