/*
 * Checks the fixed calibration data behind strobeTable and cameraRow. Each known strobe's table is
 * zero at entry 0, then has a positive, non-decreasing run from entry 1 to a known last entry,
 * then only zeros. Each listed strobe and camera pair has its own row, and any name that does not
 * match exactly gives all zeros. The helper allZero serves both the table checks and the row
 * checks.
 */
#include "setup/CalibrationTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

namespace {

bool allZero(const auto& values) {
    return std::all_of(values.begin(), values.end(), [](auto v) { return v == 0; });
}

struct StrobeEdge {
    const char* strobe;
    // Index of the last positive entry; every entry after it must be 0, so lastEntry + 1 must
    // still lie inside the table.
    std::size_t lastEntry;
    std::int64_t lastValue;
};

class StrobeTableEdges : public testing::TestWithParam<StrobeEdge> {};

TEST_P(StrobeTableEdges, LeadingRunFromEntryOneThenZeros) {
    const auto& edge = GetParam();
    const StrobeTable table = strobeTable(edge.strobe);

    EXPECT_EQ(table[0], 0);
    EXPECT_GT(table[1], 0);
    EXPECT_EQ(table[edge.lastEntry], edge.lastValue);
    EXPECT_EQ(table[edge.lastEntry + 1], 0);
    // begin() + lastEntry + 1 is one past the run, for example 119 for IkeliteDs160, so entries 1
    // to 118 are checked.
    EXPECT_TRUE(std::all_of(table.begin() + 1, table.begin() + edge.lastEntry + 1,
                            [](std::int64_t v) { return v > 0; }));
    EXPECT_TRUE(allZero(std::span(table).subspan(edge.lastEntry + 1)));
    // is_sorted allows equal neighbours; only the Ikelite table is held to a strict rise, in the
    // next test.
    EXPECT_TRUE(std::is_sorted(table.begin() + 1, table.begin() + edge.lastEntry + 1));
}

INSTANTIATE_TEST_SUITE_P(KnownStrobes, StrobeTableEdges,
                         testing::Values(StrobeEdge{"IkeliteDs160", 118, 19214},
                                         StrobeEdge{"InonZ240/330", 67, 6000}));

TEST(StrobeTable, IkeliteRisesStrictly) {
    const StrobeTable table = strobeTable("IkeliteDs160");
    // adjacent_find returns the end bound, begin() + 119, only when no neighbouring pair a, b
    // among entries 1 to 118 has a >= b.
    EXPECT_EQ(std::adjacent_find(table.begin() + 1, table.begin() + 119,
                                 [](auto a, auto b) { return a >= b; }),
              table.begin() + 119);
}

TEST(StrobeTable, NoValueExceedsTheLargestCalibration) {
    for (const char* strobe : {"IkeliteDs160", "InonZ240/330"}) {
        const StrobeTable table = strobeTable(strobe);
        // 19214 is the Ikelite table's last calibrated value, and it is the bound for the other
        // strobe's table too.
        EXPECT_LE(*std::max_element(table.begin(), table.end()), 19214) << strobe;
    }
}

// Names are matched as whole, case-sensitive text: anything else is an unknown strobe.
TEST(StrobeTable, NamesNotListedGiveZeros) {
    for (const char* strobe : {"ikeliteds160", "IKELITEDS160", " IkeliteDs160", "IkeliteDs160 ",
                               "InonZ240", "330", "", "InonZ240/330/"}) {
        SCOPED_TRACE(strobe);
        EXPECT_TRUE(allZero(strobeTable(strobe)));
        // An unknown strobe zeroes the row even for a camera that is listed under the known
        // strobes.
        EXPECT_TRUE(allZero(cameraRow(strobe, "7DMK2")));
    }
}

struct RowCase {
    const char* strobe;
    const char* camera;
    // Values indexed 0 to 10; an empty initializer list stands for all zeros, which the cases with
    // an unmatched strobe or camera expect.
    CameraRow expected;
};

class CameraRows : public testing::TestWithParam<RowCase> {};

TEST_P(CameraRows, Lookup) {
    const auto& c = GetParam();
    EXPECT_EQ(cameraRow(c.strobe, c.camera), c.expected);
}

// A row belongs to the pair: the same camera differs under the other strobe, and one strobe
// with three cameras shares a row.
INSTANTIATE_TEST_SUITE_P(
    Pairs, CameraRows,
    testing::Values(RowCase{"IkeliteDs160", "7DMK2", {0, 55, 118, 1, 80, 180, 130, 147, 0, 12, 0}},
                    RowCase{"InonZ240/330", "7DMK2", {0, 2, 66, 2, 170, 250, 200, 250, 0, 15, 0}},
                    RowCase{"InonZ240/330", "5DMK3", {0, 2, 66, 2, 170, 250, 200, 250, 0, 15, 0}},
                    RowCase{"InonZ240/330", "5Ds", {0, 2, 66, 2, 170, 250, 200, 250, 0, 15, 0}},
                    RowCase{"InonZ240/330", "5DMK4", {0, 2, 66, 2, 180, 150, 0, 160, 0, 10, 0}},
                    RowCase{"IkeliteDs160", "5ds", {}}, RowCase{"IkeliteDs160", "5D", {}},
                    RowCase{"IkeliteDs160", "", {}}, RowCase{"Unknown", "7DMK2", {}}));

TEST(CameraRow, ParameterTenIsZeroForEveryListedPair) {
    for (const char* strobe : {"IkeliteDs160", "InonZ240/330"}) {
        for (const char* camera : {"7DMK2", "5DMK4", "5DMK3", "5Ds"}) {
            const CameraRow row = cameraRow(strobe, camera);
            EXPECT_EQ(row[0], 0);
            // Indices 0 and 10 are zero in every listed pair, yet each row still holds a non-zero
            // value, which tells a listed pair apart from an unmatched one, whose row is all
            // zeros.
            EXPECT_EQ(row[10], 0);
            EXPECT_FALSE(allZero(row)) << strobe << " " << camera;
        }
    }
}

}  // namespace
