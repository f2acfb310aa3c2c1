#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs each one for
# a while (default 60 s) on its corpus in fuzz/corpus/<target>, adding what it
# finds there. Usage: scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build="${VESK_FUZZ_BUILD:-build-fuzz}"
if ! command -v clang++ >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_BUILD_FUZZ=ON \
        -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$build" -j "${VESK_JOBS:-2}" --target "${targets[@]}"
for t in "${targets[@]}"; do
    mkdir -p "fuzz/corpus/$t" "$build/fuzz-new/$t"
    echo "== $t for ${seconds}s"
    # New inputs land in the build folder; -merge keeps only those that add coverage.
    "$build/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 "$build/fuzz-new/$t" "fuzz/corpus/$t"
    "$build/fuzz/$t" -merge=1 "fuzz/corpus/$t" "$build/fuzz-new/$t" >/dev/null 2>&1
done
