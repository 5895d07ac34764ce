// Static text definitions from arbitrary bytes, loaded in a movie beside a font of three glyphs
// and a device font of the same codes (no outlines), placed in a clip: the text is drawn (the
// device font's characters through a host that checks what it is handed), hit tested, read and
// selected through a text snapshot. Damaged records draw nothing and hold no characters; no glyph
// is read outside its font.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzStage.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/player/PlayerHooks.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/StaticTextNode.h"
#include "core/sdisplay/TextSnapshot.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr uint16_t kFontId = 1, kTextId = 2, kClipId = 3, kDeviceFontId = 4;

const std::vector<uint8_t>& FontBody() {
    static const std::vector<uint8_t> body = [] {
        std::string error;
        return DwzFontBody(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, u"Hel", &error);
    }();
    return body;
}

// A DefineFont2 named "_sans" with wide codes for "Hel" and three empty glyph shapes.
const std::vector<uint8_t>& DeviceFontBody() {
    static const std::vector<uint8_t> body = {kDeviceFontId,
                                              0,
                                              kFontWideCodes,
                                              0,
                                              5,
                                              '_',
                                              's',
                                              'a',
                                              'n',
                                              's',
                                              3,
                                              0,
                                              8,
                                              0,
                                              10,
                                              0,
                                              12,
                                              0,
                                              14,
                                              0,  // the three shapes' offsets, then the code table's
                                              0x10,
                                              0,
                                              0x10,
                                              0,
                                              0x10,
                                              0,
                                              'H',
                                              0,
                                              'e',
                                              0,
                                              'l',
                                              0};
    return body;
}

// Takes the device font's characters: one UTF-8 character each, the pixels the renderer's.
class CheckingHost final : public EditTextHost {
public:
    RichEdit::DeviceFactory GetDeviceFactory() override { return nullptr; }
    bool DrawField(RichEdit*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool DrawDeviceText(uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                        const DeviceTextRun& run) override {
        if (pixels == nullptr || width < 1 || height < 1 || stride < width || run.length == 0 || run.length > 3)
            __builtin_trap();
        if (run.x >= 0 && run.y >= 0 && run.x < width && run.y < height)
            pixels[static_cast<size_t>(run.y) * static_cast<size_t>(stride) + static_cast<size_t>(run.x)] =
                0xFF000000u | run.rgb;
        return true;
    }
};

}  // namespace

// The input is the definition's body after its id: bounds, matrix, bit sizes and records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> body = {static_cast<uint8_t>(kTextId), 0};
    body.insert(body.end(), data, data + size);
    DwzWriter movie(10, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.Tag(kTagDefineFont3, FontBody());
    movie.Tag(kTagDefineFont2, DeviceFontBody());
    movie.Tag(size % 2 == 0 ? kTagDefineText2 : kTagDefineText, body);
    DwzWriter clip(10, SRECT{}, 0);
    GeomMatrix at;
    at.a = at.d = 0x10000;
    at.tx = 40;
    clip.PlaceObject2(1, kTextId, &at, nullptr, nullptr);
    clip.PlaceObject2(2, kTextId, nullptr, nullptr, nullptr);
    clip.ShowFrame();
    movie.DefineSprite(kClipId, clip);
    movie.PlaceObject2(1, kClipId, nullptr, nullptr, nullptr);
    movie.ShowFrame();
    const std::vector<uint8_t> bytes = movie.Finish(false);

    static CheckingHost host;
    EditTextObject::Install(&host);
    InstallPlayerHooks();
    FuzzStage stage(bytes, 10, kWidth, kHeight);
    stage.ProbeHits(false);
    SObject* holder = stage.display.Root()->FindChild(1);
    if (holder == nullptr) return 0;
    auto snapshot = TextSnapshot::Create(holder, false);
    if (snapshot == nullptr) return 0;
    const int32_t count = snapshot->GetCharCount();
    if (count != 2 * StaticTextNode::CharCount(holder->FindChild(1))) __builtin_trap();
    snapshot->SetSelected(1, count / 2, true);
    snapshot->SetSelectColor(0xFF00FF00u);
    stage.renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
    (void)snapshot->GetText(0, count, true);
    (void)snapshot->GetSelectedText(true);
    (void)snapshot->FindText(0, u"He", false);
    (void)snapshot->HitTestTextNearPos(3, 5, 5000);
    std::vector<TextSnapshot::GlyphRun> runs;
    snapshot->GetTextRunInfo(0, count, &runs);
    snapshot->Destroy(false);
    EditTextObject::Uninstall();
    return 0;
}
