#!/usr/bin/env bash
# Builds and runs the benchmarks (all, or those named) inside the same
# loopback-only namespace and isolated environment as the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${VESK_BUILD:-build}"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for f in "$build"/bench/bench_*; do [ -f "$f" ] && [ -x "$f" ] && names+=("$(basename "$f")"); done
fi
ns=(unshare --net)
[ "$(id -u)" -eq 0 ] || ns=(unshare --user --map-root-user --net)
for name in "${names[@]}"; do
    echo "== $name"
    "${ns[@]}" bash -c 'ip link set lo up; exec "$@"' bench tests/isolate.sh "$build/bench/$name"
done
