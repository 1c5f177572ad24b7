/*
 * Table-driven tests of the sysfs tty helpers: taking the DEVNAME value out of uevent text,
 * reading MAJOR and MINOR from uevent or from a "major:minor" dev attribute, refusing node names
 * that leave their folder, and ordering names naturally. Each table pairs an input with its
 * expected optional result, where nullopt means the input is refused.
 */
#include "platform/registry/SysfsTty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

struct UeventCase {
    std::string uevent;
    std::optional<std::string> devName;
};

TEST(UeventDevName, FindsTheDevNameLineOnly) {
    // "DEVNAME=" with no value gives an empty string, not nullopt. The last row is built with an
    // explicit length so that its embedded NUL survives, and the value must come back whole, NUL
    // included.
    const std::vector<UeventCase> cases{
        {"MAJOR=188\nMINOR=0\nDEVNAME=ttyUSB0\n", "ttyUSB0"},
        {"DEVNAME=ttyS0", "ttyS0"},                      // no final line feed
        {"MAJOR=4\nMINOR=64\n", std::nullopt},           // no DEVNAME at all
        {"", std::nullopt},                              // empty file
        {"XDEVNAME=ttyX\nDEVNAME=ttyS1\n", "ttyS1"},     // a key that only ends in DEVNAME
        {"DEVNAME=\n", ""},                              // present but empty
        {"DEVNAME=usb/ttyUSB0\n", "usb/ttyUSB0"},        // reported as is; judged elsewhere
        {std::string("DEVNAME=tty\0S0\n", 15), std::string("tty\0S0", 6)},
    };
    for (const auto& c : cases) {
        // Adds the row's input to any failure in the loop body, so a failing case can be
        // identified.
        SCOPED_TRACE(c.uevent);
        EXPECT_EQ(ueventDevName(c.uevent), c.devName);
    }
}

struct NumbersCase {
    std::string text;
    std::optional<DeviceNumbers> numbers;
};

TEST(UeventDeviceNumbers, NeedsBothAsPlainNumbers) {
    // Only plain decimal digits count: an empty value, a sign or a trailing space is refused.
    // 4294967295 is accepted and 4294967296 is refused, so an oversized value fails instead of
    // wrapping.
    const std::vector<NumbersCase> cases{
        {"MAJOR=188\nMINOR=0\nDEVNAME=ttyUSB0\n", DeviceNumbers{188, 0}},
        {"DEVNAME=ttyS4\nMINOR=68\nMAJOR=4", DeviceNumbers{4, 68}},  // any order, no final LF
        {"MAJOR=188\nDEVNAME=ttyUSB0\n", std::nullopt},                // no MINOR
        {"MINOR=0\n", std::nullopt},                                   // no MAJOR
        {"MAJOR=\nMINOR=0\n", std::nullopt},
        {"MAJOR=-1\nMINOR=0\n", std::nullopt},                         // would wrap around
        {"MAJOR=+4\nMINOR=0\n", std::nullopt},
        {"MAJOR=4 \nMINOR=0\n", std::nullopt},
        {"MAJOR=4294967295\nMINOR=0\n", DeviceNumbers{4294967295U, 0}},
        {"MAJOR=4294967296\nMINOR=0\n", std::nullopt},                 // too big to hold
        {"MAJORX=4\nMINOR=0\n", std::nullopt},                         // another key
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ueventDeviceNumbers(c.text), c.numbers);
    }
}

TEST(DeviceNumbers, ParsesTheDevAttributeAndWritesItBack) {
    // At most one trailing line feed is allowed, so "188:0\n\n" fails. Exactly two fields are
    // needed.
    const std::vector<NumbersCase> cases{
        {"188:0\n", DeviceNumbers{188, 0}},  // as sysfs gives it
        {"136:12", DeviceNumbers{136, 12}},
        {"188:0\n\n", std::nullopt},
        {"188", std::nullopt},
        {":0", std::nullopt},
        {"188:", std::nullopt},
        {"188:0:1", std::nullopt},
        {"-1:0", std::nullopt},
        {"188:99999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DeviceNumbers::parse(c.text), c.numbers);
    }
    EXPECT_EQ((DeviceNumbers{188, 7}).text(), "188:7");
}

TEST(IsPlainNodeName, RefusesAnythingThatLeavesTheFolder) {
    // Dots are allowed inside a name. Only "." or "..", a slash, a NUL (kept by the explicit
    // length 5) or an empty name is refused.
    for (const char* good : {"ttyUSB0", "ttyS10", "tty.usbserial-A1", "..tty", "tty.."}) {
        EXPECT_TRUE(isPlainNodeName(good)) << good;
    }
    for (std::string bad : {"", ".", "..", "../ttyUSB0", "usb/ttyUSB0", "/dev/ttyUSB0", "tty/"}) {
        EXPECT_FALSE(isPlainNodeName(bad)) << bad;
    }
    EXPECT_FALSE(isPlainNodeName(std::string("tty\0x", 5)));
}

TEST(NaturalLess, DigitRunsCompareByValue) {
    const std::vector<std::string> expected{"tty",   "ttyACM0", "ttyS0",   "ttyS2",   "ttyS10",
                                            "ttyS99999999999999999999", "ttyUSB0", "ttyUSB1",
                                            "ttyUSB10"};
    std::vector<std::string> names = expected;
    // The names are reversed before sorting, so a pass proves the comparator does the ordering.
    // The 20-digit run is too long for a 64-bit integer but still sorts after ttyS10.
    std::reverse(names.begin(), names.end());
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    EXPECT_EQ(names, expected);
}

TEST(NaturalLess, IsAStrictOrderEvenForEqualValues) {
    // std::sort needs a strict order. An equal name is never less, and ttyS01 and ttyS1, equal in
    // value, still get exactly one order.
    EXPECT_FALSE(naturalLess("ttyS1", "ttyS1"));
    EXPECT_NE(naturalLess("ttyS01", "ttyS1"), naturalLess("ttyS1", "ttyS01"));
}

}  // namespace
