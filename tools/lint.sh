#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over the program's own sources.
# Usage: tools/lint.sh BUILD_DIR   (the build folder holds compile_commands.json)
# A source that passed is not looked at again while nothing that could change the verdict has
# changed: its content, its compile command, the project's headers, the checks' settings and
# the tools' versions. The keys of the passed sources are kept in BUILD_DIR/lint-passed/; a
# new build folder checks everything.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "${1:?usage: tools/lint.sh BUILD_DIR}" && pwd)
cd "$root"
mapfile -t sources < <(git ls-files 'setup/*.cpp' 'serial/*.cpp' 'platform/*.cpp' 'app/*.cpp' 'tools/*.cpp' 2>/dev/null ||
                       find setup serial platform app tools -name '*.cpp')

# cppcheck 2.11 and later follow a limited number of branches unless told otherwise, and say so
# in a note that fails the run, every run, so that such a source never counts as passed; 2.10
# follows them all. The same depth on every version, then.
cppcheck_depth=()
if [[ $(cppcheck --help 2>/dev/null) == *--check-level* ]]; then
    cppcheck_depth=(--check-level=exhaustive)
fi

passed=$build_dir/lint-passed
mkdir -p "$passed"
# What every source's verdict hangs on besides its own content and compile command: the tools'
# versions, the checks' settings, this script and every project header, each file by its name
# and its content.
shared_key() {
    local headers
    mapfile -d '' headers < <(find setup serial platform app tools -name '*.h' -print0 | LC_ALL=C sort -z)
    { clang-tidy --version; cppcheck --version; sha256sum -- .clang-tidy tools/lint.sh "${headers[@]}"; } |
        sha256sum | cut -d ' ' -f 1
}

# The compile command of each source that the build knows, as one line of JSON, by the source's
# real path. Each tool runs once over all the entries: a process per entry is slow on a busy
# machine.
compile_commands=$build_dir/compile_commands.json
entries=$(jq -c '.[]' "$compile_commands")
entry_paths=$(jq -r '.[] | if .file | startswith("/") then .file else .directory + "/" + .file end' \
    "$compile_commands" | xargs -r -d '\n' realpath -m --)
mapfile -t entries <<<"$entries"
mapfile -t entry_paths <<<"$entry_paths"
declare -A commands
for index in "${!entry_paths[@]}"; do
    commands[${entry_paths[index]}]=${entries[index]}
done

# Each source's key covers the shared part, its compile command and its content.
shared=$(shared_key)
real_paths=$(realpath -m -- "${sources[@]}")
contents=$(sha256sum -- "${sources[@]}" | cut -d ' ' -f 1)
mapfile -t real_paths <<<"$real_paths"
mapfile -t contents <<<"$contents"

checked=0
failed=0
for index in "${!sources[@]}"; do
    source=${sources[index]}
    key=$(printf '%s\0%s\0%s' "$shared" "${commands[${real_paths[index]}]:-}" "${contents[index]}" | sha256sum)
    key=${key%% *}
    [[ ! -e $passed/$key ]] || continue
    checked=$((checked + 1))
    if clang-tidy -p "$build_dir" --quiet --warnings-as-errors='*' "$source" 2>/dev/null &&
        cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability --std=c++20 \
            "${cppcheck_depth[@]}" --inline-suppr -I . "$source"; then
        touch "$passed/$key"
    else
        failed=$((failed + 1))
    fi
done

if ((failed > 0)); then
    echo "static analysis: $failed of $checked changed sources have findings"
    exit 1
fi
echo "static analysis: clean ($checked of ${#sources[@]} sources checked; the others are unchanged since they passed)"
