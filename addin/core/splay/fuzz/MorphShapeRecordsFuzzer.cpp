// Reads arbitrary bytes as a morph shape's tag of either kind (after its id) and builds its shapes at several
// ratios: a read that succeeds builds bodies the shape parser reads to their end without failing,
// within the morph's budget of edge records.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/splay/DwzTags.h"
#include "core/splay/MorphShapeRecords.h"
#include "core/splay/SShapeParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 17)) return 0;
    for (bool second : {false, true}) {
        auto morph = MorphShapeRecords::Read(data, static_cast<int32_t>(size), second);
        if (morph == nullptr) continue;
        for (int32_t ratio : {0, 1, 32768, 65534, 65535}) {
            for (bool dwz8 : {false, true}) {
                bool cut = false;
                const std::vector<uint8_t> body = morph->BodyAt(ratio, dwz8, &cut);
                SShapeParser shape;
                shape.Init(nullptr, nullptr, body.data(), 0, static_cast<int32_t>(body.size()), nullptr);
                if (!shape.ReadStyles(second ? kTagDefineShape4 : kTagDefineShape3)) __builtin_trap();
                SShapeEdge e;
                size_t edges = 0;
                while (shape.GetEdge(&e) != SShapeParser::kShapeEnd) ++edges;
                // One record per step at least, unless the body was cut at its budget; splits
                // only add edges, never beyond the budget.
                if (shape.Failed() || (!cut && edges < morph->StepCount()) ||
                    static_cast<int64_t>(edges) > morph->EdgeRecordBudget() + static_cast<int64_t>(morph->StepCount()))
                    __builtin_trap();
            }
        }
    }
    return 0;
}
