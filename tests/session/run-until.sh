#!/bin/bash
# Usage: run-until SECONDS PATTERN COMMAND...
# Runs the command until a line of its output matches PATTERN (an extended regular
# expression), until it ends, or for SECONDS at most; then ends it and prints its output. The
# program keeps its window open after it connected or failed, so the line is its end.
limit=$1 pattern=$2
shift 2
output=$(mktemp)
"$@" >"$output" 2>&1 &
command=$!
for ((tenth = 0; tenth < limit * 10; tenth++)); do
    if grep -Eq "$pattern" "$output" || ! kill -0 "$command" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
kill "$command" 2>/dev/null
wait "$command" 2>/dev/null
cat "$output"
rm -f "$output"
