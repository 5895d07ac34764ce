#include "core/sdisplay/SObjectAuxiliaryData.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/edittext/RichEdit.h"
#include "core/embeddedvideo/EmbeddedVideo.h"
#include "core/sdisplay/StaticTextNode.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/DisplayList.h"
#include "platform/generic/render3d/PerspectiveRenderer.h"

namespace {

// clang-format off
constexpr const char* kBlendModeNames[] = {
    "opaque", "normal", "layer", "multiply", "screen", "lighten", "darken", "difference",
    "add", "subtract", "invert", "alpha", "erase", "overlay", "hardlight",
};
// clang-format on
constexpr int32_t kLastNamedMode = 14;

}  // namespace

SObjectAuxiliaryData::SObjectAuxiliaryData() = default;

void SObjectAuxiliaryData::InstallCharacterGrids() {
    DisplayList::s_hooks.characterGrid = &SObjectAuxiliaryData::SetScale9Grid;
}

SObjectAuxiliaryData::~SObjectAuxiliaryData() = default;

const SObjectAuxiliaryData& SObjectAuxiliaryData::Defaults() {
    static const SObjectAuxiliaryData defaults;
    return defaults;
}

const SObjectAuxiliaryData& SObjectAuxiliaryData::Read(const SObject* object) {
    return object->m_auxiliary != nullptr ? *static_cast<const SObjectAuxiliaryData*>(object->m_auxiliary) : Defaults();
}

SObjectAuxiliaryData* SObjectAuxiliaryData::MakePrivate(SObject* object) {
    if (object->m_auxiliary == nullptr) object->m_auxiliary = new SObjectAuxiliaryData;
    return static_cast<SObjectAuxiliaryData*>(object->m_auxiliary);
}

void SObjectAuxiliaryData::SetTabIndex(SObject* object, int32_t index) {
    if (Read(object).tabIndex != index) MakePrivate(object)->tabIndex = index;
}

void SObjectAuxiliaryData::SetScale9Grid(SObject* object, const SRECT& grid) {
    const SRECT& now = Read(object).scale9Grid;
    const bool same = (SRECT::IsEmpty(now) && SRECT::IsEmpty(grid)) || now == grid;
    if (!same) MakePrivate(object)->scale9Grid = grid;
}

int32_t SObjectAuxiliaryData::GetFocusRect(const SObject* object) {
    const uint32_t flags = Read(object).renderFlags;
    return (flags & kFocusRectUnset) != 0 ? -1 : static_cast<int32_t>(flags & 1);
}

void SObjectAuxiliaryData::SetFocusRect(SObject* object, int32_t value) {
    if (GetFocusRect(object) == value) return;
    SObjectAuxiliaryData* data = MakePrivate(object);
    data->renderFlags = (data->renderFlags & ~kFocusRectMask) | (static_cast<uint32_t>(value) & kFocusRectMask);
}

void SObjectAuxiliaryData::SetRenderFlag8(SObject* object, bool on) {
    SObjectAuxiliaryData* data = MakePrivate(object);
    data->renderFlags = on ? data->renderFlags | kRenderFlag8 : data->renderFlags & ~kRenderFlag8;
}

void SObjectAuxiliaryData::SetGlyphRenderer(SObject* object, std::unique_ptr<ObjectGlyphRenderer> renderer) {
    if (Read(object).glyphRenderer != renderer) MakePrivate(object)->glyphRenderer = std::move(renderer);
}

ObjectGlyphRenderer* SObjectAuxiliaryData::GetGlyphRenderer(SObject* object, MakeGlyphRendererEntry make) {
    if (ObjectGlyphRenderer* now = Read(object).glyphRenderer.get()) return now;
    if (make == nullptr) return nullptr;
    SetGlyphRenderer(object, make(object));
    return Read(object).glyphRenderer.get();
}

void SObjectAuxiliaryData::SetBlendShader(SObject* object, void* shader) {
    if (Read(object).blendShader != shader) MakePrivate(object)->blendShader = shader;
}

void SObjectAuxiliaryData::SetPlacedObject(SObject* object, void* placed) {
    if (Read(object).placedObject != placed) MakePrivate(object)->placedObject = placed;
}

void SObjectAuxiliaryData::SetVideoDisplayData(SObject* object, VideoObject* display) {
    MakePrivate(object)->videoDisplay = display;
}

void SObjectAuxiliaryData::SetClipDepth(SObject* object, uint16_t depth) {
    if (object->m_clipDepth == depth) return;
    object->m_clipDepth = depth;
    object->Modify(SObject::kChangedDrawing);
}

void SObjectAuxiliaryData::SetBlendMode(SObject* object, uint8_t mode) {
    if (object->m_blendMode == mode) return;
    object->m_blendMode = mode;
    object->Modify(SObject::kChangedDrawing);
}

void SObjectAuxiliaryData::SetRatio(SObject* object, uint16_t ratio) {
    if (object->m_ratio == ratio) return;
    object->m_ratio = ratio;
    object->Modify(SObject::kChangedDrawing);
}

const char* SObjectAuxiliaryData::BlendModeName(int32_t mode) {
    return mode >= 1 && mode <= kLastNamedMode ? kBlendModeNames[mode] : nullptr;
}

int32_t SObjectAuxiliaryData::ParseBlendMode(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    for (int32_t m = 0; m <= kLastNamedMode; ++m) {
        if (std::strcmp(text, kBlendModeNames[m]) == 0) return m;
    }
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < 0 || n > kLastNamedMode) return -1;
    return static_cast<int32_t>(n);
}
