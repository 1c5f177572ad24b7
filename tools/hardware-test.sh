#!/usr/bin/env bash
# The hardware test by hand: the program against the kernel's own USB-serial drivers, in an
# emulated machine, an amd64 PC or with --arch arm64 an Arm board. The machine's host side lives
# beside the tests, in tests/vm/.
# Usage: tools/hardware-test.sh [BUILD_DIR] [--debian RELEASE] [--arch amd64|arm64] [--wrong CHIP]
exec "$(dirname "${BASH_SOURCE[0]}")/../tests/vm/hardware-test.sh" "$@"
