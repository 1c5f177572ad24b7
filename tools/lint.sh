#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over the program's own sources.
# Usage: tools/lint.sh BUILD_DIR   (the build folder holds compile_commands.json)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:?usage: tools/lint.sh BUILD_DIR}
cd "$root"
mapfile -t sources < <(git ls-files 'setup/*.cpp' 'serial/*.cpp' 'platform/*.cpp' 'app/*.cpp' 'tools/*.cpp' 2>/dev/null ||
                       find setup serial platform app tools -name '*.cpp')

includes=(-I setup -I serial -I app)
for folder in platform/*/; do
    includes+=(-I "$folder")
done

clang-tidy -p "$build_dir" --quiet --warnings-as-errors='*' "${sources[@]}" 2>/dev/null
cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability --std=c++20 \
    --inline-suppr "${includes[@]}" "${sources[@]}"
echo "static analysis: clean"
