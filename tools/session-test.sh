#!/usr/bin/env bash
# The session test by hand: the package's udev rule on a booted Debian system, in an emulated
# machine. The machine's host side lives beside the tests, in tests/vm/.
# Usage: tools/session-test.sh [BUILD_DIR] [--debian RELEASE]
exec "$(dirname "${BASH_SOURCE[0]}")/../tests/vm/session-test.sh" "$@"
