#include "zvmglue/text/TextFieldImages.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/SRECT.h"
#include "core/edittext/InlineImage.h"
#include "core/player/LoadedImage.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "zvmglue/display/SimpleButtonGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/LoaderGlue.h"
#include "zvmglue/text/TextFieldGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr double kTwipsPerPixel = 20.0;

// Links the node below the field's at the depth, keeping the children in depth order.
void LinkBelow(SObject* field, SObject* child, int32_t depth) {
    child->m_parent = field;
    child->m_depth = depth;
    SObject** link = &field->m_bottomChild;
    while (*link != nullptr && (*link)->m_depth < depth) link = &(*link)->m_above;
    child->m_above = *link;
    *link = child;
    child->Modify(SObject::kChangedDrawing);
}

int32_t Pixels(int32_t twips) { return static_cast<int32_t>(std::lround(twips / kTwipsPerPixel)); }

}  // namespace

bool TextFieldImages::LoadImage(InlineImage& image) {
    TextFieldObject* owner = TextFieldObject::FromObject(static_cast<ZvmObject*>(m_field->GetScriptObject()));
    const int32_t depth = FreeDepth(m_field);
    if (owner == nullptr || image.source.empty() || depth < 0) return false;
    PlayerZvmCore* host = PlayerCoreOf(owner->core());
    CorePlayer* player = host->player();
    LoaderObject* loader = nullptr;
    const char* id = image.instanceName ? image.instanceName->c_str() : nullptr;
    const auto make = [&] {
        ClassClosure* loaders = host->GetPlayerClass(zvmglue::kLoaderClassId);
        Atom argv[1] = {loaders->toAtom()};
        loader = static_cast<LoaderObject*>(
            DisplayObject::FromObject(static_cast<ZvmObject*>(atomPtr(loaders->construct(0, argv)))));
        if (loader != nullptr && id != nullptr) loader->SetName(host->newStringUTF8(id));
    };
    const bool loading = PlayerZvmCore::Guarded(
        host,
        [&] {
            make();
            if (loader == nullptr || loader->node() == nullptr) return;
            loader->Load(host->newStringUTF8(image.source.data(), static_cast<int32_t>(image.source.size())),
                         image.checkPolicyFile, nullptr);
        },
        [](Exception*) {});
    // A script error of the load (a refused address): the image shows an empty loader in its
    // place, named as the image, and is not asked for again.
    if (!loading) {
        loader = nullptr;
        PlayerZvmCore::Guarded(host, make, [](Exception*) {});
    }
    if (loader == nullptr || loader->node() == nullptr) return false;
    SObject* node = loader->node();
    // An image named by no id takes a name of the player's, by which its load's end finds it.
    if (loader->name() == nullptr && player != nullptr) {
        player->SetInstanceName(node);
        if (node->m_name != nullptr) loader->SetName(host->newStringUTF8(node->m_name));
    }
    if (loader->name() != nullptr && !image.instanceName) {
        StringUtf8Buffer name(loader->name());
        image.instanceName = std::string(name.c_str(), static_cast<size_t>(name.length()));
    }
    LinkBelow(m_field, node, depth);
    owner->KeepImageContent(loader);
    image.contentDepth = depth;
    return true;
}

void TextFieldImages::RemoveImage(const InlineImage& image) {
    SObject* node = m_field->FindChild(image.contentDepth);
    if (node == nullptr) return;
    // Off the field as a button lets go of a state it showed.
    SimpleButtonObject::DetachFromButton(node);
    TextFieldObject* owner = TextFieldObject::FromObject(static_cast<ZvmObject*>(m_field->GetScriptObject()));
    DisplayObject* content = DisplayObject::FromObject(static_cast<ZvmObject*>(node->GetScriptObject()));
    if (owner != nullptr && content != nullptr) owner->DropImageContent(content);
}

void TextFieldImages::ContentArrived(LoaderObject* loader) {
    SObject* node = loader != nullptr ? loader->node() : nullptr;
    SObject* field = node != nullptr ? node->m_parent : nullptr;
    RichEdit* edit = field != nullptr ? EditTextObject::Get(field) : nullptr;
    if (edit == nullptr || loader->name() == nullptr) return;
    int32_t width = 0, height = 0;
    if (loader->contentKind() == kContentMovie && loader->movie() != nullptr) {
        const SRECT& frame = loader->movie()->FrameRect();
        width = Pixels(frame.xmax - frame.xmin);
        height = Pixels(frame.ymax - frame.ymin);
    } else {
        width = loader->extent().width;
        height = loader->extent().height;
    }
    StringUtf8Buffer name(loader->name());
    if (edit->ImageLoaded(std::string(name.c_str(), static_cast<size_t>(name.length())), width, height))
        field->Modify(SObject::kChangedDrawing);
}

void InstallTextFieldImageSizes() { LoaderObject::s_hooks.contentArrived = &TextFieldImages::ContentArrived; }
