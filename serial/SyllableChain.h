#pragma once

#include <cstdint>

// Whether the text ends in a stretch that Qt's syllable rules always hold together: a consonant
// of a script that Qt segments by syllables, its nukta, then its vowel signs, or viramas each
// joining the next consonant to it ((c) in GraphemeTally.cpp says why this is safe).
class SyllableChain {
public:
    // Whether the code point goes on with the stretch the text ends in.
    [[nodiscard]] bool continues(char32_t point) const;
    void note(char32_t point);
    // Whether the text ends inside such a stretch, which Qt has not ended yet either.
    [[nodiscard]] bool isOpen() const { return last_ != Link::None; }

private:
    enum class Link : std::uint8_t { None, Consonant, Nukta, VowelSign, Virama, Joiner };
    Link last_ = Link::None;
    // Which script the stretch is of, as an index into the table of the .cpp.
    std::uint8_t script_ = 0;
};
