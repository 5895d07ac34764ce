#include "zvmglue/text/TextFieldImages.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/SRECT.h"
#include "core/edittext/InlineImage.h"
#include "core/player/LoadedImage.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptThread.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Exception.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/display/ContainerGlue.h"
#include "zvmglue/display/SpriteGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptContextFrame.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/LoaderGlue.h"
#include "zvmglue/text/TextFieldGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr double kTwipsPerPixel = 20.0;
constexpr uint32_t kPlaceholderColor = 0xFFFFFF;
constexpr double kOpaque = 1.0;
// The size a Video takes when the image's tag asks none.
constexpr int32_t kDefaultVideoWidth = 320;
constexpr int32_t kDefaultVideoHeight = 240;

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

// Takes the node out of the field's child links; false when it is not there.
bool Unlink(SObject* field, SObject* child) {
    for (SObject** link = &field->m_bottomChild; *link != nullptr; link = &(*link)->m_above) {
        if (*link != child) continue;
        *link = child->m_above;
        child->m_parent = nullptr;
        child->m_above = nullptr;
        field->Modify(SObject::kChangedDrawing);
        return true;
    }
    return false;
}

int32_t Pixels(int32_t twips) { return static_cast<int32_t>(std::lround(twips / kTwipsPerPixel)); }

String* NewString(PlayerZvmCore* host, const std::string& text) {
    return host->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

DisplayObject* Constructed(ClassClosure* cls, int32_t argc, Atom* argv) {
    return DisplayObject::FromObject(static_cast<ZvmObject*>(atomPtr(cls->construct(argc, argv))));
}

}  // namespace

bool TextFieldObject::AddImageChild(DisplayObject* child) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    SObject* field = node();
    return PlayerZvmCore::Guarded(
        host,
        [&] {
            PlayerToplevel* top = host->toplevel();
            top->CheckNullArgument(child != nullptr ? child->toAtom() : kNullAtom, "child");
            if (child == this)
                top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, ContainerObject::kAddSelfError);
            for (SObject* up = field; up != nullptr; up = up->m_parent)
                if (up == child->node())
                    top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, ContainerObject::kAddAncestorError);
            const int32_t depth = field != nullptr ? TextFieldImages::FreeDepthOf(field) : -1;
            if (depth < 0 || child->node() == nullptr) return;
            LinkBelow(field, child->node(), depth);
            KeepImageContent(child);
        },
        [&](Exception* exception) { host->ReportUncaughtErrorForObject(exception, this); });
}

bool TextFieldObject::RemoveImageChild(DisplayObject* child) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    return PlayerZvmCore::Guarded(
        host,
        [&] {
            PlayerToplevel* top = host->toplevel();
            top->CheckNullArgument(child != nullptr ? child->toAtom() : kNullAtom, "child");
            SObject* content = child->node();
            if (node() == nullptr || content == nullptr || content->m_parent != node() || !Unlink(node(), content))
                top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, ContainerObject::kNotAChildError);
            // Off the field it holds no focus and no hit.
            if (CorePlayer* player = host->player(); player != nullptr && player->GetDisplayList() != nullptr)
                player->GetDisplayList()->ForgetSubtree(content);
            DropImageContent(child);
        },
        [&](Exception* exception) { host->ReportUncaughtErrorForObject(exception, this); });
}

SObject* TextFieldObject::CreateImageFromClass(String* className, String* id, int32_t width, int32_t height,
                                               bool* classFound) {
    if (classFound != nullptr) *classFound = false;
    PlayerZvmCore* host = PlayerCoreOf(core());
    PlayerToplevel* top = host->toplevel();
    ExecContext* context = host->ContextOfCharacter(node() != nullptr ? node()->m_character : nullptr);
    if (context == nullptr) return nullptr;
    // The name means a class of the field's own movie.
    ScriptContextFrame frame(host, context);
    ClassClosure* cls = top->FindClassByName(className);
    frame.Leave();
    if (cls == nullptr) return nullptr;
    if (classFound != nullptr) *classFound = true;
    DisplayObject* made = nullptr;
    if (cls == top->GetPlayerClass(zvmglue::kVideoClassId)) {
        Atom argv[3] = {cls->toAtom(), ZvmCore::intToAtom(width > 0 ? width : kDefaultVideoWidth),
                        ZvmCore::intToAtom(height > 0 ? height : kDefaultVideoHeight)};
        made = Constructed(cls, 2, argv);
    } else {
        ClassClosure* displayObjects = top->GetPlayerClass(zvmglue::kDisplayObjectClassId);
        if (displayObjects == nullptr || !cls->itraits()->subtypeof(displayObjects->itraits()))
            top->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, PlayerZvmCore::kNotADisplayObjectError, className);
        Atom argv[1] = {cls->toAtom()};
        made = Constructed(cls, 0, argv);
    }
    if (made == nullptr || made->node() == nullptr) return nullptr;
    // An image shows its symbol's first frame.
    if (ScriptThread* timeline = made->node()->m_thread) timeline->StopPlay();
    if (id != nullptr) made->SetName(id);
    return AddImageChild(made) ? made->node() : nullptr;
}

SObject* TextFieldObject::CreateImageFromURL(String* url, String* id, bool checkPolicyFile) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    host->toplevel()->CheckNullArgument(url != nullptr ? url->toAtom() : kNullAtom, "url");
    // The loader is the running code's; a layout outside script makes it for the field's movie.
    // (A script error unwinding past the frame restores the chain it was pushed on.)
    ExecContext* context = host->codeContext() != nullptr
                               ? host->codeContext()
                               : host->ContextOfCharacter(node() != nullptr ? node()->m_character : nullptr);
    ScriptContextFrame frame(host, context);
    ClassClosure* loaders = host->GetPlayerClass(zvmglue::kLoaderClassId);
    Atom argv[1] = {loaders->toAtom()};
    auto* loader = static_cast<LoaderObject*>(Constructed(loaders, 0, argv));
    if (loader != nullptr && id != nullptr) loader->SetName(id);
    if (loader == nullptr || loader->node() == nullptr || !AddImageChild(loader)) {
        frame.Leave();
        return nullptr;
    }
    // The image's content gets a domain of its own below the running code's; a refused address
    // leaves the loader empty in the image's place.
    PlayerZvmCore::Guarded(
        host,
        [&] {
            ClassClosure* domains = host->GetPlayerClass(zvmglue::kApplicationDomainClassId);
            Multiname current(host->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                              host->internConstantString("currentDomain"));
            Atom domainArgs[2] = {domains->toAtom(),
                                  host->toplevel()->getProperty(domains->toAtom(), &current, domains->vtable())};
            loader->SetPendingDomain(static_cast<ZvmObject*>(atomPtr(domains->construct(1, domainArgs))));
        },
        [](Exception*) {});
    PlayerZvmCore::Guarded(
        host, [&] { loader->Load(url, checkPolicyFile, host->internConstantString("onDemand")); }, [](Exception*) {});
    frame.Leave();
    return loader->node();
}

SObject* TextFieldObject::CreateImagePlaceholder(int32_t width, int32_t height) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    ClassClosure* sprites = host->GetPlayerClass(zvmglue::kSpriteClassId);
    Atom argv[1] = {sprites->toAtom()};
    SpriteObject* sprite = SpriteObject::FromObject(static_cast<ZvmObject*>(atomPtr(sprites->construct(0, argv))));
    if (sprite == nullptr || sprite->node() == nullptr) return nullptr;
    auto* graphics = reinterpret_cast<ScriptObject*>(sprite->GetGraphics());
    zvmglue::Graphics_beginFill(host, graphics, kPlaceholderColor, kOpaque);
    zvmglue::Graphics_lineStyle(host, graphics, 0, kPlaceholderColor, kOpaque, false, nullptr, nullptr, nullptr, 0);
    zvmglue::Graphics_drawRect(host, graphics, 0, 0, width / kTwipsPerPixel, height / kTwipsPerPixel);
    zvmglue::Graphics_endFill(host, graphics);
    return AddImageChild(sprite) ? sprite->node() : nullptr;
}

bool TextFieldImages::LoadImage(InlineImage& image) {
    TextFieldObject* owner = TextFieldObject::FromObject(static_cast<ZvmObject*>(m_field->GetScriptObject()));
    if (owner == nullptr || image.source.empty()) return false;
    PlayerZvmCore* host = PlayerCoreOf(owner->core());
    static thread_local SObject* made;
    static thread_local bool fromFile;
    static thread_local bool ofClass;
    made = nullptr;
    fromFile = false;
    ofClass = false;
    const bool ok = PlayerZvmCore::Guarded(
        host,
        [&] {
            String* source = NewString(host, image.source);
            String* id = image.instanceName ? NewString(host, *image.instanceName) : nullptr;
            // A source that names no file may name a display object class of the movie.
            if (!image.loadable) made = owner->CreateImageFromClass(source, id, image.width, image.height, &ofClass);
            if (ofClass) return;
            fromFile = true;
            made = owner->CreateImageFromURL(source, id, image.checkPolicyFile);
        },
        [&](Exception* exception) { host->ReportUncaughtErrorForObject(exception, owner); });
    // Content that could not be made shows a white box of the size the tag asks.
    if (!ok || made == nullptr) {
        fromFile = false;
        made = nullptr;
        PlayerZvmCore::Guarded(
            host,
            [&] {
                made = owner->CreateImagePlaceholder(static_cast<int32_t>(image.width * kTwipsPerPixel),
                                                     static_cast<int32_t>(image.height * kTwipsPerPixel));
            },
            [&](Exception* exception) { host->ReportUncaughtErrorForObject(exception, owner); });
    }
    if (made == nullptr) return false;
    auto* content = DisplayObject::FromObject(static_cast<ZvmObject*>(made->GetScriptObject()));
    // A white box stands under the image's id too.
    if (content != nullptr && !fromFile && image.instanceName)
        PlayerZvmCore::Guarded(
            host, [&] { content->SetName(NewString(host, *image.instanceName)); }, [](Exception*) {});
    CorePlayer* player = host->player();
    // An image named by no id takes a name of the player's, by which its load's end finds it.
    if (content != nullptr && content->name() == nullptr && player != nullptr) {
        player->SetInstanceName(made);
        if (made->m_name != nullptr) content->SetName(host->newStringUTF8(made->m_name));
    }
    if (content != nullptr && content->name() != nullptr && !image.instanceName) {
        StringUtf8Buffer name(content->name());
        image.instanceName = std::string(name.c_str(), static_cast<size_t>(name.length()));
    }
    image.contentDepth = made->m_depth;
    // A file's size comes with its content; any other content is sized now.
    if (!fromFile) FitContent(made, image);
    return true;
}

void TextFieldImages::RemoveImage(const InlineImage& image) {
    SObject* node = m_field->FindChild(image.contentDepth);
    if (node == nullptr) return;
    TextFieldObject* owner = TextFieldObject::FromObject(static_cast<ZvmObject*>(m_field->GetScriptObject()));
    DisplayObject* content = DisplayObject::FromObject(static_cast<ZvmObject*>(node->GetScriptObject()));
    if (owner != nullptr && content != nullptr) owner->RemoveImageChild(content);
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
