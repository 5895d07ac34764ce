#pragma once

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"

// The kernel array of strings the media side builds its lists with. An insertion past the end
// fills the gap with empty strings (not null ones), so every slot reads as text.
namespace mediasdk::kernel {

class StringArray : public Array<UTF8String> {
public:
    using Array::Array;

    // Copies value into index; false, with the array unchanged, past the array limit.
    [[nodiscard]] bool insertAt(uint32_t index, const UTF8String& value) {
        const uint32_t before = count();
        if (!Array::insertAt(index, UTF8String(value))) return false;
        for (uint32_t i = before; i < index; ++i) (*this)[i] = UTF8String(0, UTF8String::emptySentinel());
        return true;
    }
    [[nodiscard]] bool append(const UTF8String& value) { return insertAt(count(), value); }
};

}  // namespace mediasdk::kernel
