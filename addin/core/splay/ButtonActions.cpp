#include "core/splay/ButtonActions.h"

#include "core/GeomMatrix.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"

namespace {

constexpr int32_t kConditionHeader = 4;  // u16 offset to the next record, u16 condition bits

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool ForEachButtonConditionIn(
    const uint8_t* data, int32_t length,
    const std::function<void(uint16_t conditions, const uint8_t* actions, int32_t length)>& visit) {
    if (data == nullptr || length < 2) return false;
    // The offset counts from its own first byte; 0: the button has no actions.
    int32_t at = ReadU16(data);
    if (at == 0) return true;
    if (at < 2) return false;
    while (true) {
        if (at > length - kConditionHeader) return false;
        const int32_t next = ReadU16(data + at);
        const uint16_t conditions = ReadU16(data + at + 2);
        // The last record reaches to the end of the tag.
        const int32_t end = next == 0 ? length : at + next;
        if (next != 0 && (next < kConditionHeader || end > length)) return false;
        visit(conditions, data + at + kConditionHeader, end - at - kConditionHeader);
        if (next == 0) return true;
        at = end;
    }
}

bool ForEachButtonCondition(
    const SCharacter* button,
    const std::function<void(uint16_t conditions, const uint8_t* actions, int32_t length)>& visit) {
    if (button == nullptr || button->type != SCharacter::kButton || button->data == nullptr) return false;
    if (button->tagCode != kTagDefineButton) return ForEachButtonConditionIn(button->data, button->dataLength, visit);
    // The older button: its records, then one action block that runs on release.
    SParser p;
    p.Attach(button->data, 0, button->dataLength);
    for (uint8_t flags = p.GetByte(); flags != 0 && !p.Failed(); flags = p.GetByte()) {
        p.GetWord();  // character
        p.GetWord();  // depth
        GeomMatrix m;
        p.GetMatrix(&m);
    }
    if (p.Failed()) return false;
    const int32_t at = p.Pos();
    if (at < button->dataLength) visit(kButtonOverDownToOverUp, button->data + at, button->dataLength - at);
    return true;
}
