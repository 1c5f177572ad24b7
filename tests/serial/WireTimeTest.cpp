#include "serial/LoaderCommands.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Adapter {
    const char* name;
    std::uint64_t bitsPerSecond;  // what the chip really sends at when asked for 42105
};

// The pause after a drain must cover the bytes still on their way at whatever rate the chip
// really runs, anywhere in the band the open accepts.
class WireTimeTest : public testing::TestWithParam<Adapter> {};

TEST_P(WireTimeTest, CoversTheBytesAtTheChipsRealRate) {
    // "2\n", the descriptor with its line feed, and a whole upload.
    for (const std::uint64_t bytes : {2U, 25U, 327U}) {
        SCOPED_TRACE(bytes);
        const std::uint64_t onTheWire =
            (bytes * 11 * 1'000'000 + GetParam().bitsPerSecond - 1) / GetParam().bitsPerSecond;
        EXPECT_GE(wireTime(bytes).count(), onTheWire);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, WireTimeTest,
                         testing::Values(Adapter{"Ftdi42105", 42105},
                                         Adapter{"Pl2303Divisor42253", 42253},
                                         Adapter{"Ch340Prescaled41958", 41958},
                                         Adapter{"SlowestAccepted41263", 41263}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
