// Walks arbitrary shape records, as a glyph and as a shape tag's body: the walk ends, and every
// edge comes from inside the data.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/splay/DwzTags.h"
#include "core/splay/SShapeParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t length = static_cast<int32_t>(size);
    for (int32_t tag : {0, static_cast<int32_t>(kTagDefineShape), static_cast<int32_t>(kTagDefineShape3),
                        static_cast<int32_t>(kTagDefineShape4)}) {
        SShapeParser p;
        p.Init(nullptr, nullptr, data, 0, length, nullptr);
        // The fills of lines read lie inside the data.
        if (tag != 0 && p.ReadStyles(tag))
            for (int32_t i = 0; i < p.LineCount(); ++i)
                if (p.LineFillPos(i) >= length) __builtin_trap();
        SShapeEdge e;
        int32_t steps = 0;
        while (p.GetEdge(&e) != SShapeParser::kShapeEnd) {
            // Every record takes at least 6 bits, so the data bounds the walk.
            if (++steps > length * 2 + 2) __builtin_trap();
        }
        if (p.GetEdge(&e) != SShapeParser::kShapeEnd) __builtin_trap();
    }
    return 0;
}
