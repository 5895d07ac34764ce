// Text shaped in a font from outside: the font's layout tables (glyph classes, features, lookups,
// kerning) run over a run built from the input's text. Nothing may read outside the bytes, and the
// engine's budgets bound the work and the growth of the run.
//
// Input: flags (1 byte), text length n (1 byte), n UTF-16 big-endian units, then the font file.
// Flags: bits 0-2 pick the script, bit 3 takes the units as glyph ids (else the text goes through
// the whole pipeline: levels, clusters, scripts, items, glyph mapping, shapers), bit 4 makes the
// text right to left, bits 5-6 the ligature levels of the boundaries, bit 7 turns kerning on.
// Shaped text is then broken into lines (bit 0 picks the East Asian justifier, else the space
// one), and every line walked and recorded as a line program.
#include "modules/text/SkelvBidi.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvJustifier.h"
#include "modules/text/SkelvLayout.h"
#include "modules/text/SkelvLine.h"
#include "modules/text/SkelvLineWalk.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvShaper.h"
#include "modules/text/SkelvUnicode.h"

#include <cstdlib>
#include <vector>

namespace {

void* allocate(SkelvHostOps*, uint64_t size) { return size > (64u << 20) ? nullptr : std::malloc(size ? size : 1); }
void* reallocate(SkelvHostOps*, void* block, uint64_t size) {
    return size > (64u << 20) ? nullptr : std::realloc(block, size ? size : 1);
}
void release(SkelvHostOps*, void* block) { std::free(block); }

SkelvHostOps gOps{allocate, reallocate, release, nullptr};

constexpr uint32_t kScripts[8] = {
    SkelvTag('l', 'a', 't', 'n'), SkelvTag('a', 'r', 'a', 'b'), SkelvTag('d', 'e', 'v', '2'),
    SkelvTag('t', 'h', 'a', 'i'), SkelvTag('D', 'F', 'L', 'T'), SkelvTag('c', 'y', 'r', 'l'),
    SkelvTag('k', 'h', 'm', 'r'), SkelvTag('h', 'e', 'b', 'r'),
};

// Lines of a width the flags pick, each walked and recorded; a replay into a visitor without
// operations consumes the program.
void composeAndWalk(SkelvRun* run, int32_t end, SkelvJustifier* justifier, uint8_t flags) {
    const int32_t width = (flags & 128) ? 0x7FFFFFFF : 2048 * (1 + (flags & 7)) * 40;
    for (int32_t start = 0, lines = 0; start < end && !run->error && lines < 256; ++lines) {
        SkelvLineResult line{};
        SkelvLine_Compose(run, start, end, width, 1, 0, justifier, nullptr, nullptr, nullptr, &line);
        if (line.lineEnd <= start) break;
        SkelvLineProgram* program = SkelvLine_BuildProgram(run, start, line.end, line.lineEnd, nullptr);
        SkelvLineVisitor none{};
        SkelvLine_Walk(program, &none);
        SkelvLineProgram_Destroy(&gOps, program);
        start = line.lineEnd;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t flags = data[0];
    size_t units = data[1];
    if (size < 2 + 2 * units) return 0;
    std::vector<uint16_t> text(units);
    for (size_t i = 0; i < units; ++i) text[i] = uint16_t(data[2 + 2 * i] << 8 | data[3 + 2 * i]);
    const uint8_t* fontBytes = data + 2 + 2 * units;
    size_t fontSize = size - 2 - 2 * units;

    SkelvError error = 0;
    SkelvFontStream* stream =
        SkelvMemoryStream_Create(&gOps, &error, fontBytes, fontSize, (flags & 4) ? 1 : 0, nullptr);
    if (!stream) return 0;
    SkelvFont* font = SkelvFont_Create(&gOps, &error, stream, 0);
    if (font) {
        SkelvRun* run = SkelvRun_Create(&gOps, &error, (flags & 16) ? 1 : 0);
        if (run && !text.empty()) {
            if (flags & 8) {
                for (uint16_t u : text) {
                    const uint16_t one = 'a';
                    SkelvRun_AppendText(run, &one, 0, 1, SkelvUtf16_Next, 0);
                    if (run->count) run->elements[run->count - 1].code = u;
                }
                for (int32_t i = 0; i < run->count; ++i) {
                    run->elements[i].font = font;
                    SkelvRun_SetKind(run, i, 1);
                    SkelvRun_SetLevel(run, i, (flags & 16) ? 1 : 0);
                    SkelvRun_SetLigatureMask(run, i, (flags >> 5) & 3 ? 15 : 3);
                    if (flags & 128) SkelvRun_SetKerning(run, i, 1);
                }
                SkelvShaper_ApplyFeatures(run, 0, run->count, 0, kScripts[flags & 7], nullptr, 0, nullptr, 0);
            } else {
                SkelvRun_AppendText(run, text.data(), 0, int32_t(text.size()), SkelvUtf16_Next, 0);
                for (int32_t i = 0; i < run->count; ++i) {
                    run->elements[i].font = font;
                    run->elements[i].size = 12 * 2048;
                    SkelvRun_SetLigatureMask(run, i, (flags >> 5) & 3 ? 15 : 3);
                    run->elements[i].flags |= 4u << kSkelvRotationShift;  // automatic rotation
                }
                // The optional passes before analysis: case (the mode from the flags) and symbols.
                SkelvRun_MapCase(run, 0, run->count, (flags >> 1) & 3);
                SkelvRun_RemapSymbols(run, 0, run->count);
                // A group of the middle third, laid out as a nested run.
                if ((flags & 64) && run->count >= 3) SkelvRun_Group(run, run->count / 3, 2 * run->count / 3);
                SkelvRun_Analyze(run, 0, run->count);
                SkelvJustifier* justifier = (flags & 1) ? SkelvJustifier_CreateEastAsian(&gOps, &error, nullptr)
                                                        : SkelvJustifier_CreateSpace(&gOps, &error, nullptr);
                if (justifier) {
                    SkelvJustifier_SetMode(justifier, (flags >> 5) & 3);
                    SkelvLine_Classify(run, 0, run->count, justifier);
                }
                SkelvRun_ResolveRotation(run, 0, run->count, flags & 1, 0);
                int32_t end = SkelvRun_Shape(run, 0, run->count, nullptr, (flags & 4) ? 0x24000 : 0);
                if (justifier && end <= run->count) composeAndWalk(run, end, justifier, flags);
                int32_t counts[3] = {};
                SkelvRun_CountGlyphs(run, 0, run->count, counts);
                // The boundary queries walk forwards and back; each step moves, so this ends.
                for (int32_t at = -1, steps = 0; at >= -1 && steps <= int32_t(units) + 1; ++steps) {
                    int32_t next = SkelvRun_NextBoundary(run, at, flags & 2);
                    if (next >= 0) SkelvRun_PreviousBoundary(run, next, flags & 2);
                    if (next <= at) break;
                    at = next;
                }
                SkelvJustifier_Destroy(justifier);
            }
            for (int32_t i = 0; i + 1 < run->count; ++i) {
                SkelvError e = 0;
                int32_t value = 0, second = 0, carets[8];
                SkelvFont_GetKerning(&e, font, uint32_t(run->elements[i].code) & 0xFFFF,
                                     uint32_t(run->elements[i + 1].code) & 0xFFFF, &value, &second);
                SkelvFont_GetLigatureCarets(&e, font, uint32_t(run->elements[i].code) & 0xFFFF, carets, 8);
            }
            SkelvError e = 0;
            uint32_t tags[2] = {SkelvTag('l', 'i', 'g', 'a'), SkelvTag('v', 'e', 'r', 't')};
            SkelvFont_HasLookupsFor(font, &e, SkelvTag('G', 'S', 'U', 'B'), kScripts[flags & 7],
                                    SkelvTag('d', 'f', 'l', 't'), tags, 2);
            SkelvFont_SupportsScript(&e, font, 1, kScripts[flags & 7]);
        }
        SkelvRun_Destroy(run);
        SkelvFont_Destroy(font);
    }
    stream->Destroy(stream);
    return 0;
}
