#!/usr/bin/env bash
# Idle cost: the CPU seconds that the program's process and its web process use over
# 30 idle seconds with a 1 KiB, a 5 MiB and a 50 MiB document open, against a bare
# WebKitGTK window of the same size (the start-up benchmark's peer, here showing a text
# field). Each window is left as a writer leaves it: the pointer moved over it and a
# click into the text, then nothing. Under Xvfb on a private session bus, the program
# and the peer alternating, median of KAVELU_BENCH_RUNS runs (default 3);
# KAVELU_BENCH_QUICK=1 measures 10 seconds once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/kavelu
bare=$root/build/bench/bare_webview
for binary in "$program" "$bare"; do
  [ -x "$binary" ] || { echo "idle: $binary is not built" >&2; exit 1; }
done
command -v xdotool >/dev/null || { echo "idle: xdotool is missing (scripts/setup installs it)" >&2; exit 1; }

if [ -z "${KAVELU_BENCH_INNER:-}" ]; then
  export KAVELU_BENCH_INNER=1
  # Benchmark runs only: the web process sandbox cannot start as root under Xvfb.
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GDK_BACKEND=x11
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@" 2> >(grep -vE 'dbus-daemon|portal|^$' >&2)
fi

if [ -n "${KAVELU_BENCH_QUICK:-}" ]; then runs=1 seconds=10; else runs=${KAVELU_BENCH_RUNS:-3} seconds=30; fi
scratch=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# The documents: Markdown prose of about the size named.
write_document() {
  local path=$1 bytes=$2
  python3 - "$path" "$bytes" <<'EOF'
import sys
path, size = sys.argv[1], int(sys.argv[2])
paragraph = ("A paragraph of an ordinary document, with a few sentences in it. It says nothing "
             "in particular, at some length, so that the page has text to show.\n\n")
with open(path, "w") as out:
    out.write("# A document\n\n")
    written = 14
    while written < size:
        out.write(paragraph)
        written += len(paragraph)
EOF
}

# User plus system clock ticks of a process, or 0 once it is gone.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The web processes a process started.
web_processes() { pgrep -P "$1" -f WebKitWebProcess || true; }

# Waits until a process and its web processes have been quiet for a second (a load
# has finished), at most a minute.
settle() {
  local pid=$1 waited=0 before after
  while [ $waited -lt 60 ]; do
    before=0 after=0
    for p in $pid $(web_processes "$pid"); do before=$((before + $(ticks "$p"))); done
    sleep 1
    for p in $pid $(web_processes "$pid"); do after=$((after + $(ticks "$p"))); done
    [ $((after - before)) -lt 10 ] && return 0
    waited=$((waited + 1))
  done
}

# The pointer onto the window and a click into its text, as a writer leaves it.
touch_window() {
  local pid=$1 window
  window=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  xdotool mousemove --window "$window" 660 160 click 1
}

# Prints the CPU seconds of the process and of its web processes over the measure.
measure() {
  local pid=$1 own_before own_after web_before=0 web_after=0 web
  web=$(web_processes "$pid")
  own_before=$(ticks "$pid")
  for p in $web; do web_before=$((web_before + $(ticks "$p"))); done
  sleep "$seconds"
  own_after=$(ticks "$pid")
  for p in $web; do web_after=$((web_after + $(ticks "$p"))); done
  local hz
  hz=$(getconf CLK_TCK)
  awk -v o=$((own_after - own_before)) -v w=$((web_after - web_before)) -v hz="$hz" 'BEGIN { printf "%.2f %.2f\n", o / hz, w / hz }'
}

# One run of the program with a document: "own web" CPU seconds.
ours_once() {
  local document=$1 home=$scratch/ours-$2
  mkdir -p "$home"
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
    KAVELU_STARTUP_METRICS=$home/startup.json "$program" "$document" >/dev/null 2>&1 &
  local pid=$! waited=0
  started+=("$pid")
  while [ ! -s "$home/startup.json" ] && [ $waited -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done
  settle "$pid"
  touch_window "$pid"
  sleep 2
  measure "$pid"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

bare_once() {
  local home=$scratch/bare-$1
  mkdir -p "$home"
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache "$bare" --idle >/dev/null 2>&1 &
  local pid=$!
  started+=("$pid")
  settle "$pid"
  touch_window "$pid"
  sleep 2
  measure "$pid"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

names=("1 KiB" "5 MiB" "50 MiB")
sizes=(1024 $((5 << 20)) $((50 << 20)))
for i in 0 1 2; do write_document "$scratch/document-$i.md" "${sizes[$i]}"; done

declare -A totals
bares=()
for run in $(seq 1 "$runs"); do
  read -r own web <<<"$(bare_once "$run")"
  echo "idle: bare webview, run $run: window $own s, web process $web s" >&2
  bares+=("$(awk -v a="$own" -v b="$web" 'BEGIN { print a + b }')")
  for i in 0 1 2; do
    read -r own web <<<"$(ours_once "$scratch/document-$i.md" "$run-$i")"
    echo "idle: ${names[$i]}, run $run: program $own s, web process $web s" >&2
    totals[$i]+="$(awk -v a="$own" -v b="$web" 'BEGIN { print a + b }') "
  done
done
peer=$(printf '%s\n' "${bares[@]}" | median)
for i in 0 1 2; do
  ours=$(printf '%s\n' ${totals[$i]} | median)
  awk -v n="${names[$i]}" -v s="$seconds" -v o="$ours" -v p="$peer" \
    'BEGIN { printf "idle %s, %d s: ours %.2f s CPU, bare webview %.2f s CPU, ratio %.2f\n", n, s, o, p, (p > 0 ? o / p : 0) }'
done
