// Reads arbitrary bytes with a script of reads taken from the input itself: no read leaves the
// data, and once failed every read gives 0.
#include <cstddef>
#include <cstdint>

#include "core/splay/SParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    int32_t length = static_cast<int32_t>(size - 1);
    SParser p;
    p.AttachTags(body, 0, length, length - (data[0] & 7));
    for (int32_t step = 0; step < 64; ++step) {
        bool failedBefore = p.Failed();
        uint32_t got = 0;
        switch ((data[0] + step * 7 + p.Pos()) % 11) {
        case 0: got = p.GetByte(); break;
        case 1: got = p.GetWord(); break;
        case 2: got = p.GetDWord(); break;
        case 3:
            p.InitBits();
            got = p.GetBits(step % 33);
            p.EndBits();
            break;
        case 4: {
            SRECT r;
            p.GetRect(&r);
            got = static_cast<uint32_t>(r.xmin | r.xmax | r.ymin | r.ymax);
            break;
        }
        case 5: {
            GeomMatrix m;
            p.GetMatrix(&m);
            got = failedBefore ? 0 : 1;
            break;
        }
        case 6: {
            ColorTransformRecord c;
            p.GetColorTransform(&c, step & 1);
            break;
        }
        case 7: {
            const char* s = p.GetString();
            got = s ? 1 : 0;
            break;
        }
        case 8: got = p.GetColor(step & 1); break;
        case 9: {
            int32_t n = 0;
            int32_t code = p.GetTag(&n);
            if (code >= 0) {
                if (p.TagEnd() > length) __builtin_trap();
                p.SkipTag();
            }
            break;
        }
        default: {
            uint8_t buf[16];
            got = static_cast<uint32_t>(p.GetData(buf, step % 17));
            break;
        }
        }
        if (failedBefore && (!p.Failed() || got != 0)) __builtin_trap();
        if (p.Pos() < 0 || (!p.Failed() && p.Pos() > length)) __builtin_trap();
    }
    return 0;
}
