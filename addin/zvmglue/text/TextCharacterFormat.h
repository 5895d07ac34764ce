#pragma once
// What a text block writes into each character of its text store from the character's element
// format, kept by raw index so that a store rebuilt for part of the text (a word hyphenated at a
// soft hyphen) carries the same attributes.
#include <cstdint>

struct SkelvFont;
struct SkelvLocale;
struct SkelvRun;

struct TextCharacterFormat {
    // What governs the joint before the character: ligature mask, kerning, break opportunity.
    struct Joint {
        int32_t ligatures = 0, kerning = 0, breaks = 0;
    };
    SkelvFont* font = nullptr;
    const SkelvLocale* locale = nullptr;
    int32_t size = 0;  // 1/2048 px
    uint32_t colour = 0;
    int32_t renderSettings[4] = {};  // the run attributes of the font description
    uint32_t formatBits = 0;         // typographic case, digit case and width in the store's format word
    int32_t baselineShift = 0, trackingLeft = 0, trackingRight = 0;
    uint8_t alignmentBaseline = 3, dominantBaseline = 3;
    int32_t caseTransform = 0;  // 1 upper, 2 lower, 3 small capitals; 0 none
    int32_t rotation = 0;       // of the glyph in quarter turns; 4 by its width, as analysis decides
    Joint joint;
};

// Writes the format into element i of the run (not its joint); false when a record of the
// element's own could not be made (the run's error says why).
bool ApplyTextCharacterFormat(SkelvRun* run, int32_t i, const TextCharacterFormat& format);
// The joint before element `boundary`.
void SetTextJoint(SkelvRun* run, int32_t boundary, const TextCharacterFormat::Joint& joint);
