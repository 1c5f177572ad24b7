#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 60 s).
# Inputs it finds new go to a scratch folder; a crash leaves its input there and fails the run.
# Keep a crash's input in tests/fuzz/corpus/<target>/ once the fault is fixed.
# Usage: tools/fuzz.sh [SECONDS] [TARGET...]   (every target without TARGET)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    targets=(reply_assembly reply_graphemes sysfs_entries setup_data)
fi
build_dir=${VARNOK_FUZZ_BUILD_DIR:-$root/build-fuzz}

"$root/tools/setup.sh" >/dev/null  # the ordinary build, and the packages it needs
"$root/tools/install-packages.sh" clang-14 libclang-rt-14-dev

if [[ ! -f $build_dir/CMakeCache.txt ]]; then
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOK_FUZZ=ON >/dev/null
fi
cmake --build "$build_dir" >/dev/null

scratch=$(mktemp -d)
status=0
for target in "${targets[@]}"; do
    mkdir -p "$scratch/$target"
    log="$scratch/$target.log"
    if ! "$build_dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$scratch/$target/" "$scratch/$target" \
            "$root/tests/fuzz/corpus/$target" >"$log" 2>&1; then
        status=1
        echo "fuzz $target: FINDING, input kept in $scratch/$target/"
        tail -n 30 "$log"
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || echo "?")
    echo "fuzz $target: $runs executions in ${seconds} s"
done
exit $status
