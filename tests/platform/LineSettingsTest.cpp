/*
 * Checks that lineSettings turns a terminal found in any state into raw 8-bit framing whose parity
 * comes only from its Parity argument. Both tests start from cookedTerminal, which sets line
 * editing, echo, 7 bits, odd parity, two stop bits and flow control, so every expectation proves
 * that lineSettings itself set or cleared a flag.
 */
#include "platform/port/LineSettings.h"

#include <gtest/gtest.h>

namespace {

// has is true only when every bit of `bits` is set; hasNone only when none of them is.
bool has(tcflag_t flags, tcflag_t bits) { return (flags & bits) == bits; }
bool hasNone(tcflag_t flags, tcflag_t bits) { return (flags & bits) == 0; }

// Settings a terminal may well have when we find it: cooked, echoing, 7 bits odd, flow control.
termios cookedTerminal() {
    termios t{};
    t.c_iflag = ICRNL | IXON | IXOFF | INPCK | ISTRIP | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
    t.c_lflag = ICANON | ISIG | ECHO | ECHOE | IEXTEN;
    // Both start at zero, so the expected VMIN of 1 and VTIME of 2 must come from lineSettings.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return t;
}

TEST(LineSettings, DeviceFramingFromAnyStartingPoint) {
    const termios t = lineSettings(cookedTerminal(), Parity::even);

    // The character size is compared as one masked field, since CS7 and CS8 are values of the same
    // field rather than separate bits.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(has(t.c_cflag, PARENB));
    EXPECT_TRUE(hasNone(t.c_cflag, PARODD | CSTOPB | CRTSCTS));
    EXPECT_TRUE(has(t.c_cflag, CREAD | CLOCAL | HUPCL));

    EXPECT_TRUE(hasNone(t.c_lflag, ICANON | ISIG | ECHO | IEXTEN));
    EXPECT_TRUE(hasNone(t.c_iflag, ICRNL | IXON | INPCK | ISTRIP | BRKINT));
    EXPECT_TRUE(hasNone(t.c_oflag, OPOST));

    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 2);
}

TEST(LineSettings, ParityBits) {
    struct Case {
        Parity parity;
        bool parenb;
        bool parodd;
    };
    // PARODD is already set in the starting terminal, so the even case proves that it gets cleared
    // and not merely left alone.
    for (const Case c : {Case{Parity::none, false, false}, Case{Parity::even, true, false},
                         Case{Parity::odd, true, true}}) {
        const termios t = lineSettings(cookedTerminal(), c.parity);
        EXPECT_EQ(has(t.c_cflag, PARENB), c.parenb);
        EXPECT_EQ(has(t.c_cflag, PARODD), c.parodd);
    }
}

}  // namespace
