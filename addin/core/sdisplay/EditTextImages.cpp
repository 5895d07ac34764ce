#include "core/sdisplay/EditTextImages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/EditTextImageLoad.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"

namespace {

constexpr double kTwipsPerPixel = 20.0;
// Children a field takes for its images; a text of more images shows the first ones.
constexpr int32_t kMaxImageDepth = 0xFFFF;

// The timeline the field belongs to: it owns the timelines of the sprites shown in the field.
ScriptThread* HolderThread(const SObject* field) {
    for (const SObject* up = field->m_parent; up != nullptr; up = up->m_parent)
        if (up->m_thread != nullptr) return up->m_thread;
    return nullptr;
}

// A 16.16 scale from pixels asked for over twips measured, kept inside what the matrix holds.
double Scale(int requestedPixels, int32_t measuredTwips) {
    if (measuredTwips <= 0) return 1.0;
    return std::clamp(requestedPixels * kTwipsPerPixel / measuredTwips, -32767.0, 32767.0);
}

int32_t ToTwips(double pixels) {
    return static_cast<int32_t>(std::clamp(std::lround(pixels * kTwipsPerPixel), long{INT32_MIN}, long{INT32_MAX}));
}

}  // namespace

int32_t EditTextImages::FreeDepth(const SObject* field) {
    for (int32_t depth = 0; depth <= kMaxImageDepth; ++depth)
        if (field->FindChild(depth) == nullptr) return depth;
    return -1;
}

bool EditTextImages::RemoveField(SObject* parent, int32_t depth) {
    SObject* field = parent != nullptr ? parent->FindChild(depth) : nullptr;
    if (field == nullptr || field->GetDisplayList() == nullptr) return false;
    if (ScriptThread* holder = HolderThread(field)) return holder->RemoveChildClip(parent, depth);
    return field->GetDisplayList()->RemoveObject(parent, depth);
}

bool EditTextImages::LoadImage(InlineImage& image) {
    const SCharacter* own = m_field->m_character;
    ScriptPlayer* movie = own != nullptr ? own->player : nullptr;
    ScriptThread* holder = HolderThread(m_field);
    if (movie == nullptr || holder == nullptr || image.source.empty()) return false;
    // Script movies make their images through their own bindings.
    if (movie->ScriptsRunInVM() || (m_field->m_flags & SObject::kMovieRunsInVM) != 0) return false;
    SCharacter* symbol = movie->FindCharacterByName(image.source.c_str());
    if (symbol != nullptr && symbol->type != SCharacter::kSprite && symbol->type != SCharacter::kButton)
        symbol = nullptr;
    // A file's content arrives later, into an empty clip; so does nothing for a source that
    // names neither a symbol nor a file.
    const bool fromFile = symbol == nullptr;
    if (fromFile) symbol = movie->EmptySprite();
    const int32_t depth = FreeDepth(m_field);
    if (symbol == nullptr || depth < 0) return false;
    const char* name = image.instanceName ? image.instanceName->c_str() : nullptr;
    SObject* content = holder->PlaceChildClip(m_field, symbol, depth, name);
    if (content == nullptr) return false;
    image.contentDepth = depth;
    // An image named by no id takes the content's own name, by which a load's completion finds it.
    if (content->m_name == nullptr && holder->GetCorePlayer() != nullptr)
        holder->GetCorePlayer()->SetInstanceName(content);
    if (!image.instanceName && content->m_name != nullptr) image.instanceName = content->m_name;
    if (fromFile) {
        if (image.loadable) EditTextImageLoad::Request(content, image);
        return true;
    }
    FitContent(content, image);
    return true;
}

void EditTextImages::FitContent(SObject* content, InlineImage& image) {
    SRECT natural;
    GeomMatrix identity;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &identity);
    DisplayBounds::CalcBoundsInSpace(content, identity, &natural, true, false);
    const int32_t width = SRECT::IsEmpty(natural) ? 0 : natural.xmax - natural.xmin;
    const int32_t height = SRECT::IsEmpty(natural) ? 0 : natural.ymax - natural.ymin;
    GeomMatrix matrix;
    if (image.width > 0 && image.height > 0) {
        matrix.Set(Scale(image.width, width), 0, 0, Scale(image.height, height), 0, 0);
    } else {
        matrix = identity;
        image.width = static_cast<int>(std::lround(width / kTwipsPerPixel));
        image.height = static_cast<int>(std::lround(height / kTwipsPerPixel));
    }
    content->m_matrix = matrix;
    content->Modify(SObject::kChangedDrawing);
}

void EditTextImages::MoveImage(const InlineImage& image, double x, double y) {
    SObject* content = m_field->FindChild(image.contentDepth);
    if (content == nullptr) return;
    const int32_t tx = ToTwips(x), ty = ToTwips(y);
    if (content->m_matrix.tx == tx && content->m_matrix.ty == ty) return;
    content->m_matrix.tx = tx;
    content->m_matrix.ty = ty;
    content->Modify(SObject::kChangedDrawing);
}

void EditTextImages::ScaleImage(const InlineImage& image, double xScale, double yScale) {
    SObject* content = m_field->FindChild(image.contentDepth);
    if (content == nullptr) return;
    constexpr double kPercent = 100.0;
    content->m_matrix.Set(std::clamp(xScale / kPercent, -32767.0, 32767.0), 0, 0,
                          std::clamp(yScale / kPercent, -32767.0, 32767.0), content->m_matrix.tx, content->m_matrix.ty);
    content->Modify(SObject::kChangedDrawing);
}

void EditTextImages::RemoveImage(const InlineImage& image) {
    ScriptThread* holder = HolderThread(m_field);
    if (holder != nullptr) holder->RemoveChildClip(m_field, image.contentDepth);
}
