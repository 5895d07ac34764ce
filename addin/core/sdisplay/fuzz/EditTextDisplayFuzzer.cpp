// Text-field definitions from arbitrary bytes, loaded in a movie and placed: the field made from
// the record is laid out, drawn through the host, measured and hit at a few points. Malformed
// records make no field; none is read outside the movie.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzStage.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/edittext/testing/FixedDevice.h"
#include "core/player/PlayerHooks.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// Fields measure with the fixed-advance device and draw into the renderer's pixels.
class FuzzHost : public EditTextHost {
public:
    RichEdit::DeviceFactory GetDeviceFactory() override { return &FixedDevice::Make; }
    bool DrawField(RichEdit* field, uint32_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t,
                   int32_t) override {
        field->Draw(nullptr);
        // Every pixel the renderer gave is writable.
        pixels[0] = 0xFF000000u;
        pixels[static_cast<size_t>(height - 1) * static_cast<size_t>(stride) + static_cast<size_t>(width - 1)] =
            0xFF000000u;
        return true;
    }
};

}  // namespace

// The input is the definition's body after its id: bounds, flags and the optional fields.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> body = {1, 0};
    body.insert(body.end(), data, data + size);
    DwzWriter movie(8, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    // A sprite the HTML text's image tags can name ("box").
    movie.DefineSolidBox(2, 400, 200, 0xFF2080C0u);
    DwzWriter sprite(8, SRECT{0, 0, 0, 0}, 12 << 8);
    sprite.PlaceObject2(1, 2, nullptr, nullptr, nullptr);
    sprite.ShowFrame();
    movie.DefineSprite(3, sprite);
    movie.ExportAssets({{3, "box"}});
    movie.Tag(kTagDefineEditText, body);
    GeomMatrix at;
    at.a = at.d = 0x10000;
    at.tx = 40;
    movie.PlaceObject2(1, 1, &at, nullptr, nullptr);
    movie.ShowFrame();
    const std::vector<uint8_t> bytes = movie.Finish(false);

    FuzzHost host;
    EditTextObject::Install(&host);
    {
        InstallPlayerHooks();
        FuzzStage stage(bytes, 8, kWidth, kHeight);
        stage.ProbeHits(false);
        if (SObject* field = stage.display.Root()->FindChild(1); field != nullptr) {
            SRECT bounds;
            DisplayBounds::GetBounds(field, true, &bounds);
        }
    }
    EditTextObject::Uninstall();
    return 0;
}
