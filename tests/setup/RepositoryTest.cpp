/*
 * Checks that Repository builds a 299-byte setup record for a strobe and camera pair from the
 * calibration data. Bytes 0 to 19 hold row parameters 1 to 10, and bytes 20 to 297 hold
 * strobe-table entries 0 to 138, each as a big-endian 16-bit word; the last byte is 0. The tests
 * also cover the 24-character descriptor that names the pair and the UI configuration that lists
 * the selectable strobes and cameras. The helpers slice, zeroFrom and wordAt read a record by an
 * inclusive byte range, by a tail and by a word offset.
 */
#include "setup/Repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "setup/CalibrationTables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both bounds are inclusive, so slice(record, 0, 19) yields 20 bytes.
Bytes slice(const SetupRecord& record, std::size_t first, std::size_t last) {
    return {record.begin() + first, record.begin() + last + 1};
}

bool zeroFrom(const SetupRecord& record, std::size_t first) {
    return std::all_of(record.begin() + first, record.end(), [](auto b) { return b == 0; });
}

unsigned wordAt(const SetupRecord& record, std::size_t offset) {
    // High byte first: bytes 0x01 and 0x02 give 1 << 8 | 2 = 258.
    return (unsigned{record[offset]} << 8) | record[offset + 1];
}

// One shared instance; the tests only call it through const methods.
const Repository repository;

TEST(SetupRecord, WorkedExampleByteForByte) {
    const auto record = repository.setupRecord("IkeliteDs160", "7DMK2");
    ASSERT_TRUE(record.has_value());
    // The 20 parameter bytes plus 139 two-byte entries end at offset 297, and byte 298 follows
    // them.
    ASSERT_EQ(record->size(), 299u);

    EXPECT_EQ(slice(*record, 0, 19),
              (Bytes{0x00, 0x37, 0x00, 0x76, 0x00, 0x01, 0x00, 0x50, 0x00, 0xB4, 0x00, 0x82, 0x00,
                     0x93, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00}));
    EXPECT_EQ(slice(*record, 20, 25), (Bytes{0x00, 0x00, 0x00, 0x41, 0x00, 0x43}));
    // Entry 118, the Ikelite table's last positive entry, sits at 20 + 2 * 118 = 256 and 257, and
    // the record is zero from 258 on.
    EXPECT_EQ(slice(*record, 254, 257), (Bytes{0x3F, 0x56, 0x4B, 0x0E}));
    EXPECT_TRUE(zeroFrom(*record, 258));
}

// Parameter n sits at bytes 2n-2 and 2n-1, strobe entry k at 20+2k and 21+2k, high byte first.
TEST(SetupRecord, EveryWordAtItsOffsetBigEndian) {
    for (const char* strobe : {"IkeliteDs160", "InonZ240/330"}) {
        for (const char* camera : {"7DMK2", "5DMK4", "5DMK3", "5Ds"}) {
            SCOPED_TRACE(std::string(strobe) + " / " + camera);
            const SetupRecord record = *repository.setupRecord(strobe, camera);
            const CameraRow row = cameraRow(strobe, camera);
            const StrobeTable table = strobeTable(strobe);
            // Row index 0 is not written: parameter 1 starts at offset 0, so parameter 10 ends at
            // offset 19.
            for (std::size_t n = 1; n <= 10; ++n) {
                EXPECT_EQ(wordAt(record, 2 * n - 2), row[n]) << "parameter " << n;
            }
            for (std::size_t k = 0; k <= 138; ++k) {
                EXPECT_EQ(wordAt(record, 20 + 2 * k), table[k]) << "entry " << k;
            }
            EXPECT_EQ(record[298], 0);
        }
    }
}

struct RecordEdge {
    const char* strobe;
    const char* camera;
    // For IkeliteDs160 this is 20 + 2 * 118 = 256, and for InonZ240/330 it is 20 + 2 * 67 = 154:
    // the offset of each strobe table's last positive entry.
    std::size_t lastNonZeroWord;  // offset of the last word that is not 0
};

class RecordEdges : public testing::TestWithParam<RecordEdge> {};

TEST_P(RecordEdges, ZerosAfterTheLastCalibratedEntry) {
    const auto& edge = GetParam();
    const SetupRecord record = *repository.setupRecord(edge.strobe, edge.camera);
    EXPECT_NE(wordAt(record, edge.lastNonZeroWord), 0u);
    EXPECT_TRUE(zeroFrom(record, edge.lastNonZeroWord + 2));
    // Both words are zero in the calibration data even though they lie before the last non-zero
    // word.
    EXPECT_EQ(wordAt(record, 18), 0u) << "parameter 10";
    EXPECT_EQ(wordAt(record, 20), 0u) << "entry 0";
}

INSTANTIATE_TEST_SUITE_P(KnownStrobes, RecordEdges,
                         testing::Values(RecordEdge{"IkeliteDs160", "5Ds", 256},
                                         RecordEdge{"InonZ240/330", "5DMK4", 154}));

TEST(SetupRecord, UnknownCameraKeepsTheStrobeTable) {
    const SetupRecord record = *repository.setupRecord("IkeliteDs160", "EOS R5");
    // A camera without a row leaves the 20 parameter bytes zero, while the strobe-table part
    // matches the one built for a listed camera.
    EXPECT_EQ(slice(record, 0, 19), Bytes(20, 0));
    EXPECT_EQ(slice(record, 20, 297), slice(*repository.setupRecord("IkeliteDs160", "7DMK2"), 20, 297));
}

TEST(SetupRecord, UnknownStrobeIsAllZerosWhateverTheCamera) {
    // Names that differ from the known ones only in case or by a trailing space still give an
    // all-zero record, never an empty optional.
    for (const char* strobe : {"ikeliteds160", "InonZ240/330 ", "", "Sea&Sea YS-D3"}) {
        for (const char* camera : {"7DMK2", "5Ds", "nothing"}) {
            const auto record = repository.setupRecord(strobe, camera);
            ASSERT_TRUE(record.has_value());
            EXPECT_TRUE(zeroFrom(*record, 0)) << strobe << " / " << camera;
        }
    }
}

TEST(SetupRecord, SharedRowGivesIdenticalRecordsButDistinctDescriptors) {
    // Both optionals hold a value, so the comparison is of the two records byte for byte.
    EXPECT_EQ(repository.setupRecord("InonZ240/330", "5DMK3"),
              repository.setupRecord("InonZ240/330", "7DMK2"));
    EXPECT_NE(repository.descriptor("InonZ240/330", "5DMK3"),
              repository.descriptor("InonZ240/330", "7DMK2"));
}

struct DescriptorCase {
    const char* strobe;
    const char* camera;
    const char* expected;
};

class Descriptors : public testing::TestWithParam<DescriptorCase> {};

// The descriptor is the camera, " with ", then the strobe, padded with spaces or cut to 24
// characters; for example, two empty names give " with " and 18 spaces.
TEST_P(Descriptors, CameraFirstPaddedOrCutToTwentyFour) {
    const auto& c = GetParam();
    EXPECT_EQ(repository.descriptor(c.strobe, c.camera), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, Descriptors,
    testing::Values(
        // 21 characters and 3 spaces.
        DescriptorCase{"IkeliteDs160", "5Ds", "5Ds with IkeliteDs160   "},
        // 23 characters and 1 space.
        DescriptorCase{"InonZ240/330", "5DMK4", "5DMK4 with InonZ240/330 "},
        // Exactly 24: returned unchanged.
        DescriptorCase{"IkeliteDs160", "5DMK4x", "5DMK4x with IkeliteDs160"},
        // Longer than the field: cut, so the width on the wire stays fixed.
        DescriptorCase{"IkeliteDs160", "7DMK2 Mark", "7DMK2 Mark with IkeliteD"},
        DescriptorCase{"", "", " with                   "},
        // Non-ASCII counts by character, and the cut never splits one.
        DescriptorCase{"Blitz\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9t\xC3\xA9",
                       "\xC3\xA9t\xC3\xA9 with Blitz\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9      "},
        DescriptorCase{"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "7DMK2 Mark II",
                       "7DMK2 Mark II with \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"}));

TEST(Descriptor, EveryCatalogueRowIsTwentyFourBytes) {
    const UIConfig config = repository.uiConfig();
    for (const auto& strobe : config.optionsA()) {
        for (const auto& camera : config.optionsB()) {
            const std::string text = repository.descriptor(strobe, camera);
            // size() counts bytes; the catalogue names are ASCII, so 24 characters are 24 bytes.
            EXPECT_EQ(text.size(), 24u);
            // rfind from position 0 can only match at the start, so this checks that the
            // descriptor begins with the full pair text; every catalogue pair therefore fits in 24
            // characters without being cut.
            EXPECT_EQ(text.rfind(camera + " with " + strobe, 0), 0u) << text;
        }
    }
}

TEST(UIConfig, StrobeAndCameraPairsShownOthersEmpty) {
    const UIConfig config = repository.uiConfig();
    EXPECT_EQ(config.labelA(), "Strobe type");
    EXPECT_EQ(config.labelB(), "Camera type");
    EXPECT_EQ(config.optionsA(), (std::vector<std::string>{"IkeliteDs160", "InonZ240/330"}));
    EXPECT_EQ(config.optionsB(), (std::vector<std::string>{"7DMK2", "5DMK4", "5DMK3", "5Ds"}));
    EXPECT_TRUE(config.labelC().empty());
    EXPECT_TRUE(config.labelD().empty());
    EXPECT_TRUE(config.optionsC().empty());
    EXPECT_TRUE(config.optionsD().empty());
    // Two calls give equal configurations, so uiConfig returns the same catalogue each time.
    EXPECT_EQ(config, repository.uiConfig());
}

}  // namespace
