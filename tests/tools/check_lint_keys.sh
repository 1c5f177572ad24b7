#!/usr/bin/env bash
# tools/lint.sh looks again at exactly the sources whose verdict may have changed since they
# passed, and a run that cannot work out the keys fails instead of passing. It runs on a copy of
# the sources and of the build's compile commands, with stand-ins for clang-tidy and cppcheck
# that pass every source and give the version written in a file, so that no analysis runs.
# Usage: check_lint_keys.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

source_dir=$(realpath "${1:?usage: check_lint_keys.sh SOURCE_DIR BUILD_DIR}")
build_dir=$(realpath "${2:?usage: check_lint_keys.sh SOURCE_DIR BUILD_DIR}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src" "$work/bin" "$work/build"
cp -r "$source_dir"/{setup,serial,platform,app,tools,.clang-tidy} "$src/"
sed "s|$source_dir/|$src/|g" "$build_dir/compile_commands.json" >"$work/build/compile_commands.json"
echo 1 >"$work/version"
# The script the stand-ins run is plain sh with its own $1.
# shellcheck disable=SC2016
for tool in clang-tidy cppcheck; do
    printf '#!/bin/sh\n[ "$1" != --version ] || cat %q\n' "$work/version" >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done

total=$(find "$src"/{setup,serial,platform,app,tools} -name '*.cpp' | wc -l)
source=$(jq -r --arg folder "$src/platform/" 'first(.[].file | select(startswith($folder)))' \
    "$work/build/compile_commands.json")
header=$(find "$src/serial" -name '*.h' -print -quit)
status=0
run() {
    PATH="$work/bin:$PATH" "$src/tools/lint.sh" "$work/build" 2>&1
}
expect() {
    local what=$1 want=$2 got
    got=$(run | sed -n 's/^static analysis: clean (\([0-9]*\) of .*/\1/p')
    if [[ $got == "$want" ]]; then
        echo "PASS $what: $got sources checked"
    else
        echo "FAIL $what: ${got:-no} sources checked, not $want"
        status=1
    fi
}

expect "a new build folder" "$total"
expect "nothing changed" 0
echo '// changed' >>"$header"
expect "a header changed" "$total"
touch "$src/platform"/*/*.h
expect "headers touched, their content the same" 0
echo '// changed' >>"$source"
expect "one source changed" 1
jq --arg file "$source" 'map(if .file == $file then .command += " -DCHANGED" else . end)' \
    "$work/build/compile_commands.json" >"$work/changed.json"
mv "$work/changed.json" "$work/build/compile_commands.json"
expect "one source's compile command changed" 1
echo '# changed' >>"$src/.clang-tidy"
expect "the checks' settings changed" "$total"
echo 2 >"$work/version"
expect "a tool's version changed" "$total"
echo '# changed' >>"$src/tools/lint.sh"
expect "lint.sh changed" "$total"

rm "$work/build/compile_commands.json"
if output=$(run); then
    echo "FAIL no compile commands: the run passed: $output"
    status=1
else
    echo "PASS no compile commands: the run fails: $output"
fi
exit "$status"
