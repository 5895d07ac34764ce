#include "zvmglue/text/TextCharacterFormat.h"

#include <algorithm>
#include <iterator>

#include "modules/text/SkelvRun.h"

namespace {

constexpr uint32_t kDigitCaseMask = 3u << kSkelvDigitCaseShift;
constexpr uint32_t kDigitWidthMask = 3u << kSkelvDigitWidthShift;
constexpr uint8_t kRomanBaseline = 3;
// Break states of a boundary as the line rules mark them.
constexpr uint64_t kSkelvNoBreak = 1, kSkelvBreakAllowed = 2;

}  // namespace

bool ApplyTextCharacterFormat(SkelvRun* run, int32_t i, const TextCharacterFormat& format) {
    SkelvRunElement& e = run->elements[i];
    e.font = format.font;
    e.size = format.size;
    e.render.colour = format.colour;
    std::copy(std::begin(format.renderSettings), std::end(format.renderSettings), e.render.settings);
    e.locale = format.locale;
    e.format = (e.format & ~(kSkelvCaseMask | kDigitCaseMask | kDigitWidthMask)) | format.formatBits;
    e.flags =
        (e.flags & ~kSkelvRotationMask) | ((uint32_t(format.rotation) << kSkelvRotationShift) & kSkelvRotationMask);
    // Most formats keep the shared default record; only one that differs gets a record of its own.
    if (format.baselineShift == 0 && format.trackingLeft == 0 && format.trackingRight == 0 &&
        format.alignmentBaseline == kRomanBaseline && format.dominantBaseline == kRomanBaseline)
        return true;
    SkelvElementExtra* extra = SkelvRun_WritableExtra(run, i);
    if (extra == nullptr) return false;
    extra->baselineShift = format.baselineShift;
    extra->alignmentBaseline = format.alignmentBaseline;
    extra->dominantBaseline = format.dominantBaseline;
    extra->trackingLeft = format.trackingLeft;
    extra->trackingRight = format.trackingRight;
    if (format.trackingLeft != 0 || format.trackingRight != 0) run->hasTracking = 1;
    return true;
}

void SetTextJoint(SkelvRun* run, int32_t boundary, const TextCharacterFormat::Joint& joint) {
    SkelvRun_SetLigatureMask(run, boundary, uint32_t(joint.ligatures));
    SkelvRun_SetKerning(run, boundary, uint32_t(joint.kerning));
    // "none" forbids a break here, "any" and "all" allow one; "auto" leaves it to the line rules.
    const uint64_t state = joint.breaks == 1 ? kSkelvNoBreak : joint.breaks >= 2 ? kSkelvBreakAllowed : 0;
    uint64_t& word = run->boundaries[boundary];
    word = (word & ~(uint64_t(3) << kSkelvBreakShift)) | (state << kSkelvBreakShift);
}
