// Any bytes as a text block's content and line requests: runs of UTF-16 text (unpaired
// surrogates, soft hyphens and object characters included) and inline graphics in formats of
// their own (cases, tracking and shifts among them), prepared, shaped and broken into lines of
// the widths the bytes give, each line recorded and drawn. Each input gets an engine of its own,
// torn down after it.
#include <fontconfig/fontconfig.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Skelv_Support/TextSupport.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/fuzz/FuzzScriptHost.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/text/ElementFormatGlue.h"
#include "zvmglue/text/TextBlockGlue.h"
#include "zvmglue/text/TextLineGlue.h"
#include "zvmglue/text/TextRunAnalysis.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kMaxLines = 64;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

void Compose(PlayerZvmCore* core, Reader& in) {
    PlayerZvmCore::Guarded(
        core,
        [&] {
            auto* block = static_cast<TextBlockObject*>(
                TextBlockClass::createInstanceProc(core->GetPlayerClass(zvmglue::kTextBlockClassId)));
            auto* description = static_cast<FontDescriptionObject*>(
                FontDescriptionClass::createInstanceProc(core->GetPlayerClass(zvmglue::kFontDescriptionClassId)));
            description->SetFontName(core->internConstantString("DejaVu Sans"));
            if (block->Begin(in.byte() & 3) != 0) return;
            int32_t raw = 0;
            for (int32_t element = 0; in.more() && element < 16; ++element) {
                auto* format = static_cast<ElementFormatObject*>(
                    ElementFormatClass::createInstanceProc(core->GetPlayerClass(zvmglue::kElementFormatClassId)));
                const uint8_t look = in.byte();
                if (look & 0x80) format->SetFontDescription(description);
                format->fontSize = in.byte() % 72;
                format->values[ElementFormatObject::kBreakOpportunity] = look & 3;
                format->values[ElementFormatObject::kKerning] = (look >> 2) % 3;
                format->values[ElementFormatObject::kLigatureLevel] = (look >> 4) & 7;
                // Case transforms (one out of range), tracking and baseline shift.
                const uint8_t style = in.byte();
                format->values[ElementFormatObject::kTypographicCase] = style & 7;
                format->trackingLeft = double(int8_t(style)) / 4;
                format->trackingRight = (style >> 3) * 1.5;
                format->baselineShift = double(int8_t(style ^ 0x55));
                if (look & 0x40) {
                    if (block->AppendGraphic(in.byte(), in.byte(), format, raw, element) == 0) ++raw;
                    continue;
                }
                std::u16string text;
                for (int32_t n = in.byte() % 48; n > 0 && in.more(); --n)
                    text += char16_t(in.byte() | (in.byte() << 8));
                if (block->AppendText(text, format, raw) == 0) raw += int32_t(text.size());
            }
            TextBlockObject::JustifierSettings settings;
            settings.locale = "en";
            // The line's turn and the symbol-font remap come from the input too.
            TextRunAnalysis analysis;
            analysis.lineRotation = in.byte() & 3;
            analysis.remapSymbols = (in.byte() & 1) != 0;
            if (block->Shape(settings, analysis) != 0) return;
            TextLineObject* line = TextLineClass::Make(core);
            int32_t begin = 0;
            for (int32_t lines = 0; lines < kMaxLines && begin < block->shapedLength(); ++lines) {
                const int32_t width = (in.byte() << 8 | in.byte()) * 8;
                const int32_t end = block->ComposeLine(line, begin, width, (width & 8) != 0, 0, 3, nullptr, 0);
                if (end <= begin) break;
                for (const TextLineObject::Atom& a : line->atoms()) (void)block->SourceIndexAt(a.rawBegin);
                begin = end;
            }
            (void)block->FindBoundary(0, true, true);
            block->Release();
        },
        [](Exception*) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    RunOnFuzzScriptHost({.beforeHeapEnds =
                             [] {
                                 DestroyTextSupport();
                                 FcFini();
                             }},
                        [&](PlayerZvmCore* core) {
                            Reader in{data, size};
                            Compose(core, in);
                        });
    return 0;
}
