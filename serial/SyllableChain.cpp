#include "serial/SyllableChain.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>

// What Qt 6.4.2 and 6.8.2 both hold together, found by asking them about every code point of
// these blocks: a consonant, its nukta, then vowel signs without end, or viramas each with the
// next consonant without end (in Sinhala only with a ZWJ after the virama, which the other
// scripts take too). Left out is what either release cuts off: a few consonants and signs that
// Qt does not know for such (Telugu LLLA, Malayalam NNNA, Oriya's and Malayalam's vowel sign
// vocalic RR), the signs that end a syllable (candrabindu, anusvara, visarga), which Qt joins
// once and then counts apart, and code points that no Unicode version has assigned. A code
// point left out only costs a call to Qt.

namespace {

constexpr char32_t kJoiner = 0x200D;

// A constructor rather than an aggregate: the tables below stay as short as the ranges they hold.
struct PointRange {
    constexpr PointRange(char32_t from, char32_t to) : first(from), last(to) {}
    char32_t first;
    char32_t last;
};

struct SyllableScript {
    std::span<const PointRange> consonants;
    std::span<const PointRange> vowelSigns;
    // The virama that joins the next consonant; Tibetan stacks by subjoined letters instead,
    // which Qt treats as vowel signs.
    std::optional<char32_t> virama = std::nullopt;
    // The nukta, which Qt takes once after a consonant, before its signs or virama.
    std::optional<char32_t> nukta = std::nullopt;
    bool viramaJoinsOnlyThroughJoiner = false;
};

constexpr std::array<PointRange, 3> kDevanagariConsonants = {
    {{0x915, 0x939}, {0x958, 0x95F}, {0x97B, 0x97F}}};
constexpr std::array<PointRange, 1> kDevanagariSigns = {{{0x93E, 0x94C}}};
constexpr std::array<PointRange, 8> kBengaliConsonants = {{{0x995, 0x9A8},
                                                           {0x9AA, 0x9B0},
                                                           {0x9B2, 0x9B2},
                                                           {0x9B6, 0x9B9},
                                                           {0x9CE, 0x9CE},
                                                           {0x9DC, 0x9DD},
                                                           {0x9DF, 0x9DF},
                                                           {0x9F0, 0x9F1}}};
constexpr std::array<PointRange, 3> kBengaliSigns = {
    {{0x9BE, 0x9C4}, {0x9C7, 0x9C8}, {0x9CB, 0x9CC}}};
constexpr std::array<PointRange, 8> kGurmukhiConsonants = {{{0xA15, 0xA28},
                                                            {0xA2A, 0xA30},
                                                            {0xA32, 0xA33},
                                                            {0xA35, 0xA36},
                                                            {0xA38, 0xA39},
                                                            {0xA59, 0xA5C},
                                                            {0xA5E, 0xA5E},
                                                            {0xA72, 0xA73}}};
constexpr std::array<PointRange, 3> kGurmukhiSigns = {
    {{0xA3E, 0xA42}, {0xA47, 0xA48}, {0xA4B, 0xA4C}}};
constexpr std::array<PointRange, 4> kGujaratiConsonants = {
    {{0xA95, 0xAA8}, {0xAAA, 0xAB0}, {0xAB2, 0xAB3}, {0xAB5, 0xAB9}}};
constexpr std::array<PointRange, 3> kGujaratiSigns = {
    {{0xABE, 0xAC5}, {0xAC7, 0xAC9}, {0xACB, 0xACC}}};
constexpr std::array<PointRange, 7> kOriyaConsonants = {{{0xB15, 0xB28},
                                                         {0xB2A, 0xB30},
                                                         {0xB32, 0xB33},
                                                         {0xB35, 0xB39},
                                                         {0xB5C, 0xB5D},
                                                         {0xB5F, 0xB5F},
                                                         {0xB71, 0xB71}}};
constexpr std::array<PointRange, 3> kOriyaSigns = {
    {{0xB3E, 0xB43}, {0xB47, 0xB48}, {0xB4B, 0xB4C}}};
constexpr std::array<PointRange, 7> kTamilConsonants = {{{0xB95, 0xB95},
                                                         {0xB99, 0xB9A},
                                                         {0xB9C, 0xB9C},
                                                         {0xB9E, 0xB9F},
                                                         {0xBA3, 0xBA4},
                                                         {0xBA8, 0xBAA},
                                                         {0xBAE, 0xBB9}}};
constexpr std::array<PointRange, 3> kTamilSigns = {
    {{0xBBE, 0xBC2}, {0xBC6, 0xBC8}, {0xBCA, 0xBCC}}};
constexpr std::array<PointRange, 3> kTeluguConsonants = {
    {{0xC15, 0xC28}, {0xC2A, 0xC33}, {0xC35, 0xC39}}};
constexpr std::array<PointRange, 4> kTeluguSigns = {
    {{0xC3E, 0xC44}, {0xC46, 0xC48}, {0xC4A, 0xC4C}, {0xC56, 0xC56}}};
constexpr std::array<PointRange, 4> kKannadaConsonants = {
    {{0xC95, 0xCA8}, {0xCAA, 0xCB3}, {0xCB5, 0xCB9}, {0xCDE, 0xCDE}}};
constexpr std::array<PointRange, 3> kKannadaSigns = {
    {{0xCBE, 0xCC4}, {0xCC6, 0xCC8}, {0xCCA, 0xCCC}}};
constexpr std::array<PointRange, 2> kMalayalamConsonants = {{{0xD15, 0xD28}, {0xD2A, 0xD39}}};
constexpr std::array<PointRange, 4> kMalayalamSigns = {
    {{0xD3E, 0xD43}, {0xD46, 0xD48}, {0xD4A, 0xD4C}, {0xD57, 0xD57}}};
constexpr std::array<PointRange, 4> kSinhalaConsonants = {
    {{0xD9A, 0xDB1}, {0xDB3, 0xDBB}, {0xDBD, 0xDBD}, {0xDC0, 0xDC6}}};
constexpr std::array<PointRange, 4> kSinhalaSigns = {
    {{0xDCF, 0xDD4}, {0xDD6, 0xDD6}, {0xDD8, 0xDDF}, {0xDF2, 0xDF3}}};
constexpr std::array<PointRange, 2> kTibetanConsonants = {{{0xF40, 0xF47}, {0xF49, 0xF6B}}};
// Vowel signs and the other marks above and below, then the subjoined consonants.
constexpr std::array<PointRange, 3> kTibetanSigns = {
    {{0xF71, 0xF87}, {0xF90, 0xF97}, {0xF99, 0xFBC}}};

constexpr std::array<SyllableScript, 11> kScripts = {{
    {.consonants = kDevanagariConsonants,
     .vowelSigns = kDevanagariSigns,
     .virama = 0x94D,
     .nukta = 0x93C},
    {.consonants = kBengaliConsonants,
     .vowelSigns = kBengaliSigns,
     .virama = 0x9CD,
     .nukta = 0x9BC},
    {.consonants = kGurmukhiConsonants,
     .vowelSigns = kGurmukhiSigns,
     .virama = 0xA4D,
     .nukta = 0xA3C},
    {.consonants = kGujaratiConsonants,
     .vowelSigns = kGujaratiSigns,
     .virama = 0xACD,
     .nukta = 0xABC},
    {.consonants = kOriyaConsonants, .vowelSigns = kOriyaSigns, .virama = 0xB4D, .nukta = 0xB3C},
    {.consonants = kTamilConsonants, .vowelSigns = kTamilSigns, .virama = 0xBCD},
    {.consonants = kTeluguConsonants, .vowelSigns = kTeluguSigns, .virama = 0xC4D},
    {.consonants = kKannadaConsonants,
     .vowelSigns = kKannadaSigns,
     .virama = 0xCCD,
     .nukta = 0xCBC},
    {.consonants = kMalayalamConsonants, .vowelSigns = kMalayalamSigns, .virama = 0xD4D},
    {.consonants = kSinhalaConsonants,
     .vowelSigns = kSinhalaSigns,
     .virama = 0xDCA,
     .viramaJoinsOnlyThroughJoiner = true},
    {.consonants = kTibetanConsonants, .vowelSigns = kTibetanSigns},
}};

constexpr bool isOrdered(std::span<const PointRange> ranges) {
    char32_t after = 0;
    for (const PointRange& range : ranges) {
        if (range.first < after || range.last < range.first) {
            return false;
        }
        after = range.last + 1;
    }
    return true;
}

constexpr bool tableIsOrdered() {
    for (const SyllableScript& script : kScripts) {
        if (!isOrdered(script.consonants) || !isOrdered(script.vowelSigns)) {
            return false;
        }
    }
    return true;
}
static_assert(tableIsOrdered(), "each list of ranges ascending, without overlaps");

bool isIn(std::span<const PointRange> ranges, char32_t point) {
    for (const PointRange& range : ranges) {
        if (point >= range.first && point <= range.last) {
            return true;
        }
    }
    return false;
}

// The script whose consonant the code point is, if any.
std::optional<std::size_t> consonantScript(char32_t point) {
    for (std::size_t script = 0; script < kScripts.size(); ++script) {
        if (isIn(kScripts.at(script).consonants, point)) {
            return script;
        }
    }
    return std::nullopt;
}

}  // namespace

bool SyllableChain::continues(char32_t point) const {
    const SyllableScript& script = kScripts.at(script_);
    switch (last_) {
        case Link::Consonant:
            return point == script.nukta || isIn(script.vowelSigns, point) ||
                   point == script.virama;
        case Link::Nukta:
            return isIn(script.vowelSigns, point) || point == script.virama;
        case Link::VowelSign:
            return isIn(script.vowelSigns, point);
        case Link::Virama:
            return point == kJoiner ||
                   (!script.viramaJoinsOnlyThroughJoiner && isIn(script.consonants, point));
        case Link::Joiner:
            return isIn(script.consonants, point);
        case Link::None:
            break;
    }
    return false;
}

void SyllableChain::note(char32_t point) {
    if (const std::optional<std::size_t> script = consonantScript(point)) {
        last_ = Link::Consonant;
        script_ = static_cast<std::uint8_t>(*script);
    } else if (!continues(point)) {
        last_ = Link::None;
    } else if (point == kJoiner) {
        last_ = Link::Joiner;
    } else if (point == kScripts.at(script_).virama) {
        last_ = Link::Virama;
    } else if (point == kScripts.at(script_).nukta) {
        last_ = Link::Nukta;
    } else {
        last_ = Link::VowelSign;
    }
}
