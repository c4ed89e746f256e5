#!/usr/bin/env bash
# Start-up time: from process start to the first window's `ready` (readyMs, written by
# the program through KAVELU_STARTUP_METRICS) against a bare WebKitGTK window that
# loads a static page from a custom scheme (load-finished), both under Xvfb on a
# private session bus, alternating, median of KAVELU_BENCH_RUNS runs (default 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/kavelu
bare=$root/build/bench/bare_webview
runs=${KAVELU_BENCH_RUNS:-7}
for binary in "$program" "$bare"; do
  [ -x "$binary" ] || { echo "startup: $binary is not built" >&2; exit 1; }
done

if [ -z "${KAVELU_BENCH_INNER:-}" ]; then
  export KAVELU_BENCH_INNER=1
  # Benchmark runs only: the web process sandbox cannot start as root under Xvfb.
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GDK_BACKEND=x11
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@" 2> >(grep -vE 'dbus-daemon|portal|^$' >&2)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Prints one run of the program: milliseconds to ready.
ours_once() {
  local home=$scratch/ours-$1
  mkdir -p "$home"
  local metrics=$home/startup.json
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache KAVELU_STARTUP_METRICS=$metrics \
    "$program" >/dev/null 2>&1 &
  local pid=$! waited=0
  while [ ! -s "$metrics" ] && [ $waited -lt 600 ]; do sleep 0.05; waited=$((waited + 1)); done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sed -E 's/.*"readyMs":([0-9.]+).*/\1/' "$metrics"
}

bare_once() {
  local home=$scratch/bare-$1
  mkdir -p "$home"
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache timeout 60 "$bare" 2>/dev/null \
    | sed -E 's/.*"loadFinishedMs":([0-9.]+).*/\1/'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One warm-up of each so both find the shared libraries and caches equally warm.
ours_once warm >/dev/null
bare_once warm >/dev/null
ours=()
bares=()
for i in $(seq 1 "$runs"); do
  ours+=("$(ours_once "$i")")
  bares+=("$(bare_once "$i")")
done
o=$(printf '%s\n' "${ours[@]}" | median)
b=$(printf '%s\n' "${bares[@]}" | median)
awk -v o="$o" -v b="$b" 'BEGIN { printf "startup: ours %.1f ms, bare webview %.1f ms, ratio %.2f\n", o, b, o / b }'
