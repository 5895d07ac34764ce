// Text-field records from movies: read, made into a field and given their initial text.
#include <cstddef>
#include <cstdint>

#include "core/edittext/EditTextRecord.h"
#include "core/edittext/RichEdit.h"
#include "core/edittext/testing/FixedDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EditTextRecord record;
    if (!EditTextRecord::Read(data, size, &record)) return 0;
    auto fonts = [](const EditTextRecord& r) -> std::optional<RichEdit::RecordFont> {
        if (!r.fontId) return std::nullopt;
        return RichEdit::RecordFont{static_cast<RichEdit::RecordFont::Kind>(*r.fontId % 3), "Face",
                                    static_cast<uint8_t>(*r.fontId)};
    };
    RichEdit edit(&FixedDevice::Make, record, RichEdit::Rect{0, 2000, 0, 1000}, fonts, 8);
    if (record.initialText) edit.SetText(record.initialText->c_str(), true);
    return 0;
}
