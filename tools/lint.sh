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

includes=(-I .)

# cppcheck 2.11 and later follow a limited number of branches unless told otherwise, and say so
# in a note that fails the run, every run, so that such a source never counts as passed; 2.10
# follows them all. The same depth on every version, then.
cppcheck_depth=()
if [[ $(cppcheck --help 2>/dev/null) == *--check-level* ]]; then
    cppcheck_depth=(--check-level=exhaustive)
fi

passed=$build_dir/lint-passed
mkdir -p "$passed"
# One line per source: its key, then its path.
keys() {
    VARNOK_TOOLS="$(clang-tidy --version; cppcheck --version)" python3 - "$build_dir" "$@" <<'END'
import hashlib, json, os, pathlib, sys

build_dir, sources = sys.argv[1], sys.argv[2:]
commands = {os.path.realpath(os.path.join(entry["directory"], entry["file"])): entry
            for entry in json.load(open(os.path.join(build_dir, "compile_commands.json")))}
shared = hashlib.sha256(os.environ["VARNOK_TOOLS"].encode())
for name in [".clang-tidy", "tools/lint.sh"] + sorted(
        str(p) for folder in ("setup", "serial", "platform", "app", "tools")
        for p in pathlib.Path(folder).rglob("*.h")):
    shared.update(name.encode() + b"\0" + pathlib.Path(name).read_bytes())
for source in sources:
    key = shared.copy()
    entry = commands.get(os.path.realpath(source), {})
    key.update(json.dumps(entry, sort_keys=True).encode() + pathlib.Path(source).read_bytes())
    print(key.hexdigest(), source)
END
}

checked=0
failed=0
while read -r key source; do
    [[ ! -e $passed/$key ]] || continue
    checked=$((checked + 1))
    if clang-tidy -p "$build_dir" --quiet --warnings-as-errors='*' "$source" 2>/dev/null &&
        cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability --std=c++20 \
            "${cppcheck_depth[@]}" --inline-suppr "${includes[@]}" "$source"; then
        touch "$passed/$key"
    else
        failed=$((failed + 1))
    fi
done < <(keys "${sources[@]}")

if ((failed > 0)); then
    echo "static analysis: $failed of $checked changed sources have findings"
    exit 1
fi
echo "static analysis: clean ($checked of ${#sources[@]} sources checked; the others are unchanged since they passed)"
