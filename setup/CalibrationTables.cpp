/*
 * Supplies the calibration numbers the setup record is built from, looked up by the exact model
 * names of DeviceTypes. Each strobe's values are kept without entry 0 and copied from index 1 into
 * a zeroed 150-entry table; each camera row's ten parameters are copied the same way into an
 * 11-entry row, found by scanning the eight rows for a pair of names. Compile-time checks prove
 * that every value fits an unsigned 16-bit word and that each strobe table fits after entry 0, so
 * neither lookup can overrun or overflow at run time.
 */
#include "setup/CalibrationTables.h"

#include <algorithm>
#include <limits>

#include "setup/DeviceTypes.h"

namespace {

// Entries 1 to 118 of the IkeliteDs160 strobe table.
constexpr std::array<std::int64_t, 118> kIkeliteDs160Table{
    65,    67,    68,    70,    71,    73,    74,    76,    77,    79,     //
    81,    82,    83,    85,    87,    89,    91,    93,    95,    97,     //
    99,    100,   102,   104,   106,   107,   109,   111,   113,   115,    //
    117,   119,   121,   123,   125,   128,   131,   134,   137,   140,    //
    143,   147,   151,   155,   159,   163,   167,   172,   177,   182,    //
    187,   193,   199,   205,   212,   226,   240,   256,   271,   298,    //
    325,   348,   371,   395,   400,   407,   414,   420,   446,   473,    //
    501,   531,   563,   597,   633,   671,   711,   756,   806,   861,    //
    921,   986,   1058,  1162,  1274,  1386,  1514,  1658,  1802,  1970,   //
    2138,  2330,  2530,  2746,  2986,  3234,  3506,  3794,  4106,  4434,   //
    4786,  5162,  5562,  5978,  6426,  6906,  7402,  7930,  8490,  9082,   //
    9706,  10362, 11082, 11866, 12714, 14214, 16214, 19214,
};

// Entries 1 to 67 of the InonZ240/330 strobe table. The equal neighbours are the device's
// calibration, not typing slips.
constexpr std::array<std::int64_t, 67> kInonZ240Table{
    10,   10,   10,   11,   12,   13,   15,   17,  19,  21,   //
    23,   25,   27,   30,   30,   30,   30,   33,  33,  33,   //
    36,   36,   39,   39,   42,   45,   48,   51,  54,  57,   //
    60,   66,   72,   78,   84,   90,   99,   108, 117, 126,  //
    135,  144,  153,  162,  174,  186,  198,  224, 250, 276,  //
    302,  328,  354,  380,  406,  446,  491,  541, 596, 631,  //
    1040, 1550, 2100, 2700, 3500, 4500, 6000,
};

// One row of the camera table; parameters holds the row's parameters 1 to 10, which cameraRow
// places at indices 1 to 10.
struct CameraRowEntry {
    std::string_view strobe;
    std::string_view camera;
    std::array<std::int64_t, kCameraRowSize - 1> parameters;
};

using T = DeviceTypes;
// NOLINTBEGIN(modernize-use-designated-initializers): a table reads best in columns, each row
// as the struct above names its fields.
constexpr std::array<CameraRowEntry, 8> kCameraRows{{
    {T::ikeliteDs160, T::camera7DMK2, {55, 118, 1, 80, 180, 130, 147, 0, 12, 0}},
    {T::ikeliteDs160, T::camera5DMK4, {22, 118, 1, 100, 160, 430, 160, 10, 0, 0}},
    {T::ikeliteDs160, T::camera5DMK3, {22, 118, 1, 100, 120, 300, 160, 10, 0, 0}},
    {T::ikeliteDs160, T::camera5Ds, {55, 118, 1, 80, 180, 100, 147, 0, 16, 0}},
    {T::inonZ240, T::camera7DMK2, {2, 66, 2, 170, 250, 200, 250, 0, 15, 0}},
    {T::inonZ240, T::camera5DMK4, {2, 66, 2, 180, 150, 0, 160, 0, 10, 0}},
    {T::inonZ240, T::camera5DMK3, {2, 66, 2, 170, 250, 200, 250, 0, 15, 0}},
    {T::inonZ240, T::camera5Ds, {2, 66, 2, 170, 250, 200, 250, 0, 15, 0}},
}};
// NOLINTEND(modernize-use-designated-initializers)

// The setup record carries every value as an unsigned 16-bit word; proving the range here
// means the encoder's range check can never fire at run time.
constexpr bool fitsWord(std::int64_t value) {
    // Negative values fail too, so the accepted range is 0 to 65535.
    return value >= 0 && value <= std::numeric_limits<std::uint16_t>::max();
}
template <typename Range>
constexpr bool allFitWords(const Range& values) {
    return std::ranges::all_of(values, fitsWord);
}
static_assert(allFitWords(kIkeliteDs160Table));
static_assert(allFitWords(kInonZ240Table));
static_assert(std::ranges::all_of(kCameraRows,
                                  [](const CameraRowEntry& row) { return allFitWords(row.parameters); }));
// Strictly less because entry 0 is kept free: the 118 IkeliteDs160 values land at indices 1 to
// 118, needing 119 of the 150 slots, so the copy stays inside the array.
static_assert(kIkeliteDs160Table.size() < kStrobeTableSize);
static_assert(kInonZ240Table.size() < kStrobeTableSize);

template <std::size_t N>
StrobeTable startingAtEntryOne(const std::array<std::int64_t, N>& values) {
    // Value-initialised, so entry 0 and every index past the copied values stay zero; for
    // InonZ240/330 that is indices 68 to 149.
    StrobeTable table{};
    std::ranges::copy(values, table.begin() + 1);
    return table;
}

}  // namespace

StrobeTable strobeTable(std::string_view strobe) {
    if (strobe == DeviceTypes::ikeliteDs160) {
        return startingAtEntryOne(kIkeliteDs160Table);
    }
    if (strobe == DeviceTypes::inonZ240) {
        return startingAtEntryOne(kInonZ240Table);
    }
    // Any other name, including one that differs only in letter case, gets the all-zero table.
    return {};
}

CameraRow cameraRow(std::string_view strobe, std::string_view camera) {
    CameraRow row{};
    for (const auto& entry : kCameraRows) {
        // Both names must match as whole text; the first matching row wins and the loop stops
        // there, and if none matches the row stays all zeros.
        if (entry.strobe == strobe && entry.camera == camera) {
            std::ranges::copy(entry.parameters, row.begin() + 1);
            break;
        }
    }
    return row;
}
