// Preedit sequences an input method (another client) may send: starts, draws with any change
// range, text and feedback, caret moves and ends. The composition stays within its bound, its
// caret and clauses within its text, and every clause is a run with a mark.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platformplayer/window/XimPreedit.h"

namespace {

int32_t Word(const uint8_t*& p, const uint8_t* end) {
    int32_t v = 0;
    const size_t n = end - p < 4 ? static_cast<size_t>(end - p) : 4;
    std::memcpy(&v, p, n);
    p += n;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XimPreedit preedit;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    while (p < end) {
        const uint8_t op = *p++;
        switch (op % 4) {
        case 0: preedit.Start(); break;
        case 1: preedit.Done(); break;
        case 2: preedit.MoveCaret(Word(p, end)); break;
        default: {
            const int32_t caret = Word(p, end), first = Word(p, end), length = Word(p, end);
            const size_t count = p < end ? *p++ : 0;
            std::u32string text;
            std::vector<uint32_t> feedback;
            for (size_t i = 0; i < count && p < end; ++i) {
                text.push_back(static_cast<char32_t>(Word(p, end)));
                if (p < end && (*p & 1)) feedback.push_back(static_cast<uint32_t>(*p));
                if (p < end) ++p;
            }
            preedit.Draw(caret, first, length, text, feedback);
        }
        }
        const std::u16string text = preedit.Text();
        if (text.size() > 2 * XimPreedit::kMaxLength) abort();
        if (preedit.Caret() < 0 || static_cast<size_t>(preedit.Caret()) > text.size()) abort();
        int32_t last = 0;
        for (const CompositionClause& c : preedit.Clauses()) {
            if (c.relativeStart < last || c.relativeEnd <= c.relativeStart) abort();
            if (static_cast<size_t>(c.relativeEnd) > text.size()) abort();
            if ((c.attributes & XimPreedit::kClause) == 0) abort();
            last = c.relativeEnd;
        }
    }
    return 0;
}
