/*
 * Parses uevent text and orders tty names without touching files: uevent lines are scanned for the
 * first `KEY=` line, and MAJOR and MINOR are handed together to DeviceNumbers::fromParts, while
 * naturalLess compares names by walking both and comparing digit runs by value.
 */
#include "platform/registry/SysfsTty.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves `pos` to the first non-digit at or after it and returns the digits passed over.
std::string_view digitRun(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && isDigit(text[pos])) {
        ++pos;
    }
    return text.substr(start, pos - start);
}

std::string_view withoutLeadingZeros(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    // An all-zero run becomes empty, so "000" and "0" both compare as zero.
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

// Negative, zero or positive, as the runs' values compare; works for runs of any length.
int compareNumbers(std::string_view a, std::string_view b) {
    a = withoutLeadingZeros(a);
    b = withoutLeadingZeros(b);
    // With leading zeros gone, a longer run is a larger number: "12" beats "9" on length alone.
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);
}

// The value of the first line that begins with `key` and "=".
std::optional<std::string_view> ueventValue(std::string_view uevent, std::string_view key) {
    while (!uevent.empty()) {
        const std::size_t end = uevent.find('\n');
        const std::string_view line = uevent.substr(0, end);
        // The key must be followed by '=', so "MAJOR" does not match a line such as "MAJORX=1".
        if (line.starts_with(key) && line.substr(key.size()).starts_with('=')) {
            return line.substr(key.size() + 1);
        }
        if (end == std::string_view::npos) {
            break;
        }
        uevent.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ueventDevName(std::string_view uevent) {
    const auto value = ueventValue(uevent, "DEVNAME");
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<DeviceNumbers> ueventDeviceNumbers(std::string_view uevent) {
    const auto majorText = ueventValue(uevent, "MAJOR");
    const auto minorText = ueventValue(uevent, "MINOR");
    if (!majorText || !minorText) {
        return std::nullopt;
    }
    return DeviceNumbers::fromParts(*majorText, *minorText);
}

bool isPlainNodeName(std::string_view name) {
    // The two-character view makes the NUL part of the searched set; a one-argument literal would
    // stop before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool naturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Both indices move past their whole runs, so equal values such as "02" and "2" resume
            // the scan after them.
            if (const int order = compareNumbers(digitRun(a, i), digitRun(b, j)); order != 0) {
                return order < 0;
            }
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // One side has run out here, so the side with less left is less: "tty" before "tty1" (0 left
    // against 1).
    if (a.size() - i != b.size() - j) {
        return a.size() - i < b.size() - j;
    }
    // Equal by value ("tty01" and "tty1"): fall back to plain order so the sort is strict.
    return a < b;
}
