#!/usr/bin/env bash
# Builds and runs the benchmarks (all, or those named) inside the same
# loopback-only namespace and isolated environment as the tests.
# Usage: scripts/bench.sh [bench_name [argument...]]...
# Arguments after a name go to that benchmark: scripts/bench.sh bench_startup 21 0
set -euo pipefail
cd "$(dirname "$0")/.."
names=()
args=() # each benchmark's arguments, one a line
for arg in "$@"; do
    if [[ $arg == bench_* ]]; then
        names+=("$arg")
        args+=("")
    elif [ ${#names[@]} -eq 0 ]; then
        echo "scripts/bench.sh: '$arg' is no benchmark name (bench_...)" >&2
        exit 2
    else
        args[-1]+="$arg"$'\n'
    fi
done
scripts/setup.sh
build="${VESK_BUILD:-build}"
if [ ${#names[@]} -eq 0 ]; then
    for f in "$build"/bench/bench_*; do
        [ -f "$f" ] && [ -x "$f" ] && names+=("$(basename "$f")") && args+=("")
    done
fi
ns=(unshare --net)
[ "$(id -u)" -eq 0 ] || ns=(unshare --user --map-root-user --net)
for i in "${!names[@]}"; do
    name="${names[$i]}"
    own=()
    [ -z "${args[$i]}" ] || mapfile -t own <<<"${args[$i]%$'\n'}"
    echo "== $name ${own[*]}"
    "${ns[@]}" bash -c 'ip link set lo up; exec "$@"' bench tests/isolate.sh "$build/bench/$name" "${own[@]}"
done
