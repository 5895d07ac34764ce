// DisplayObject's movie queries: the movie root an object belongs to, that movie's LoaderInfo,
// the pointer in the object's own coordinates, and the values script stores on the object.
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Exception.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/ApplicationDomainGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kMetaDataNotAnObjectError = 2004;

// A movie's main timeline places into the node (the movie is its own timeline there), or the node
// is the display list's root (the stage).
bool IsMovieRoot(const SObject* node) {
    if (const ScriptThread* timeline = node->m_thread; timeline != nullptr && timeline->RootObject() == node) {
        if (static_cast<const ScriptThread*>(timeline->GetScriptPlayer()) == timeline) return true;
    }
    const DisplayList* display = node->GetDisplayList();
    return display != nullptr && display->Root() == node;
}

}  // namespace

DisplayObject* DisplayObject::MovieRoot() const {
    for (const SObject* n = m_node; n != nullptr; n = n->m_parent) {
        if (IsMovieRoot(n)) return FromObject(static_cast<ZvmObject*>(n->GetScriptObject()));
    }
    return nullptr;
}

LoaderObject* DisplayObject::LoaderOfContent() const {
    const SObject* parent = m_node != nullptr ? m_node->m_parent : nullptr;
    auto* loader =
        parent != nullptr ? dynamic_cast<LoaderObject*>(static_cast<ZvmObject*>(parent->GetScriptObject())) : nullptr;
    if (loader == nullptr || loader->movie() == nullptr || loader->movie()->RootObject() != m_node) return nullptr;
    return loader;
}

ZvmObject* DisplayObject::LoaderInfo() {
    DisplayObject* root = MovieRoot();
    if (root == nullptr) return nullptr;
    if (LoaderObject* loader = root->LoaderOfContent()) return loader->info();
    if (root->m_loaderInfo != nullptr) return root->m_loaderInfo;
    PlayerZvmCore* host = PlayerCoreOf(core());
    ClassClosure* cls = host->GetPlayerClass(zvmglue::kLoaderInfoClassId);
    if (cls == nullptr) return nullptr;
    ZvmObject* made = nullptr;
    Exception* error = nullptr;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            Atom argv[1] = {cls->toAtom()};
            const Atom info = cls->construct(0, argv);
            if (atomKind(info) == kObjectType && !atomIsNull(info)) made = static_cast<ZvmObject*>(atomPtr(info));
        },
        [&](Exception* exception) { error = exception; });
    if (error != nullptr) {
        PlayerTrace("The root's LoaderInfo could not be made\n");
        // Running out of stack, or the end of script, is never swallowed.
        ClassClosure* overflow = host->GetPlayerClass(zvmglue::kStackOverflowErrorClassId);
        if (error->isExit() || (overflow != nullptr && host->istype(error->value(), overflow->itraits())))
            host->throwException(error);
        return nullptr;
    }
    auto* info = dynamic_cast<LoaderInfoObject*>(made);
    if (info == nullptr) return nullptr;
    ScriptThread* timeline = root->node()->m_thread;
    if (ScriptPlayer* movie = timeline != nullptr ? timeline->GetScriptPlayer() : nullptr) {
        info->SetMovieValues(movie);
        // The movie's definitions live in the domain its code runs in.
        const PlayerZvmCore::ScriptDomain world = host->ScriptDomainOf(movie);
        if (world.toplevel != nullptr && world.env != nullptr)
            info->SetApplicationDomain(ApplicationDomainObject::ForContext(world.toplevel, world.env,
                                                                           host->SecurityContextOfCode(world.context)));
    }
    info->SetRootContent(root);
    root->m_loaderInfo = info;
    return info;
}

namespace zvmglue {

namespace {
DisplayObject* AsDisplay(ScriptObject* self) { return reinterpret_cast<DisplayObject*>(self); }
}  // namespace

ScriptObject* DisplayObject_getRoot(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsDisplay(self)->MovieRoot());
}

ScriptObject* DisplayObject_getLoaderInfo(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsDisplay(self)->LoaderInfo());
}

double DisplayObject_getMouse(ZvmCore*, ScriptObject* self, bool vertical) {
    constexpr int32_t kXMouse = 20;
    constexpr int32_t kYMouse = 21;
    SObject* node = AsDisplay(self)->node();
    CorePlayer* player = node != nullptr ? node->GetCorePlayer() : nullptr;
    return player != nullptr ? player->GetNumericProperty(node, vertical ? kYMouse : kXMouse) : 0;
}

namespace {
ZvmObject* ObjectOrNull(ThunkAtom value) {
    const Atom atom = static_cast<Atom>(value);
    return atomKind(atom) == kObjectType && !atomIsNull(atom) ? static_cast<ZvmObject*>(atomPtr(atom)) : nullptr;
}
}  // namespace

ThunkAtom DisplayObject_getAccessibilityProperties(ZvmCore*, ScriptObject* self) {
    ZvmObject* value = AsDisplay(self)->accessibilityProperties();
    return value != nullptr ? value->toAtom() : kNullAtom;
}

void DisplayObject_setAccessibilityProperties(ZvmCore*, ScriptObject* self, ThunkAtom value) {
    AsDisplay(self)->SetAccessibilityProperties(ObjectOrNull(value));
}

ThunkAtom InteractiveObject_getAccessibilityImplementation(ZvmCore*, ScriptObject* self) {
    ZvmObject* value = AsDisplay(self)->accessibilityImplementation();
    return value != nullptr ? value->toAtom() : kNullAtom;
}

void InteractiveObject_setAccessibilityImplementation(ZvmCore*, ScriptObject* self, ThunkAtom value) {
    AsDisplay(self)->SetAccessibilityImplementation(ObjectOrNull(value));
}

ScriptObject* InteractiveObject_getSoftKeyboardInputAreaOfInterest(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsDisplay(self)->softKeyboardArea());
}

void InteractiveObject_setSoftKeyboardInputAreaOfInterest(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    AsDisplay(self)->SetSoftKeyboardArea(reinterpret_cast<ZvmObject*>(value));
}

ThunkAtom DisplayObject_getMetaData(ZvmCore*, ScriptObject* self) {
    ZvmObject* value = AsDisplay(self)->metaData();
    return value != nullptr ? value->toAtom() : kNullAtom;
}

void DisplayObject_setMetaData(ZvmCore* core, ScriptObject* self, ThunkAtom value) {
    const Atom atom = static_cast<Atom>(value);
    if (atomKind(atom) != kObjectType || atomIsNull(atom)) {
        PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kMetaDataNotAnObjectError);
    }
    AsDisplay(self)->SetMetaData(static_cast<ZvmObject*>(atomPtr(atom)));
}

}  // namespace zvmglue

namespace {

// A movie's LoaderInfo as the uncaught-error path finds it: its Loader's for loaded content, else
// the one made for its root (null when none was made: nobody can listen there).
ZvmObject* InfoOfMovieRoot(DisplayObject* root) {
    if (root == nullptr) return nullptr;
    if (LoaderObject* loader = root->LoaderOfContent()) return loader->info();
    return root->cachedLoaderInfo();
}

int32_t UncaughtErrorPath(PlayerZvmCore* host, EventDispatcherObject* origin, ZvmObject** target, ZvmObject** infos,
                          ZvmObject** loaders, int32_t max) {
    // The movie the error arose in: the origin's, else the root movie's.
    DisplayObject* root = nullptr;
    if (origin != nullptr) {
        if (DisplayObject* display = DisplayObject::FromObject(origin->DispatchTarget())) root = display->MovieRoot();
    }
    if (root == nullptr) {
        CorePlayer* player = host->player();
        ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr;
        SObject* node = movie != nullptr ? movie->RootObject() : nullptr;
        root = node != nullptr ? DisplayObject::FromObject(static_cast<ZvmObject*>(node->GetScriptObject())) : nullptr;
    }
    if (root == nullptr || max <= 0) return 0;
    // The first pair's loader info is the target's own, which hears the event at target only.
    *target = InfoOfMovieRoot(root);
    // Outwards, a loader hears the error only when its code may reach the erring movie's, and so
    // does a loading movie's LoaderInfo; the walk ends at the first loader left out.
    const SecurityContext* erring = root->GetSecurityContext();
    const auto reaches = [erring](const EventDispatcherObject* from) {
        const SecurityContext* context = from != nullptr ? from->GetSecurityContext() : nullptr;
        return context != nullptr && erring != nullptr &&
               (context == erring || SecurityContext::CanAccess(context, erring));
    };
    int32_t count = 0;
    LoaderObject* loader = root->LoaderOfContent();
    if (!reaches(loader)) loader = nullptr;
    infos[count] = nullptr;
    loaders[count++] = loader;
    while (loader != nullptr && count < max) {
        DisplayObject* outer = loader->MovieRoot();
        if (outer == nullptr) break;
        ZvmObject* info = InfoOfMovieRoot(outer);
        if (info == nullptr) break;
        loader = outer->LoaderOfContent();
        if (!reaches(loader)) loader = nullptr;
        infos[count] = reaches(outer) ? info : nullptr;
        loaders[count++] = loader;
    }
    return count;
}

}  // namespace

void InstallUncaughtErrorPath() { EventDispatcherObject::s_hooks.uncaughtErrorPath = &UncaughtErrorPath; }
