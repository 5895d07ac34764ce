// Script objects for what the timelines place: the construction queue, the class a placed
// character gets, the nodes that the timelines keep while script objects are bound to them, and
// the frame scripts that run once the frame's objects are made.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Exception.h"
#include "vm/core/Lists.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/GCObject.h"
#include "zvmglue/display/ContainerGlue.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/display/MovieClipGlue.h"
#include "zvmglue/display/SpriteGlue.h"
#include "zvmglue/display/StageEntryEvents.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/display/ZvmBridgeMovie.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptContextFrame.h"
#include "zvmglue/medianet/ScriptAmf3Value.h"
#include "zvmglueNatives.h"

// Each removal's object followed by the ancestors its "removed" bubbles through, and whether it
// was on the stage.
class TimelineRemovals final : public zvm::GCTraceableObject {
public:
    explicit TimelineRemovals(zvm::GC* gc) : objects(gc) {}
    ~TimelineRemovals() override { objects.destroy(); }
    bool gcTrace(zvm::GC* gc, size_t cursor) override {
        GCTraceableObject::gcTrace(gc, cursor);
        objects.gcTrace(gc);
        return false;
    }
    struct Removal {
        uint32_t count;
        bool fromStage;
    };
    RCList<DisplayObject> objects;
    std::vector<Removal> removals;
};

// The movie clips queued for the coming frame-script pass, each once.
class FrameScriptClips final : public zvm::GCTraceableObject {
public:
    explicit FrameScriptClips(zvm::GC* gc) : clips(gc) {}
    ~FrameScriptClips() override { clips.destroy(); }
    bool gcTrace(zvm::GC* gc, size_t cursor) override {
        GCTraceableObject::gcTrace(gc, cursor);
        clips.gcTrace(gc);
        return false;
    }
    RCList<DisplayObject> clips;
};

namespace {

// Bounds on the walks over the tree: nesting as deep as timelines nest, and the objects one pass
// constructs (each node once; a constructor may place more).
constexpr int32_t kMaxNesting = 256;
constexpr int32_t kMaxConstructions = 1 << 20;

DisplayObject* ScriptObjectOf(const SObject* node) {
    return node != nullptr ? static_cast<DisplayObject*>(node->GetScriptObject()) : nullptr;
}

// A placed node left the tree through its timeline: its script object owns it from now on, and
// leaves its former parent's children.
void PlacedNodeLeftTree(SObject* node, SObject* formerParent) {
    DisplayObject* object = ScriptObjectOf(node);
    if (object == nullptr) return;
    DisplayObject* parentObject = ScriptObjectOf(formerParent);
    ContainerObject* container = parentObject != nullptr ? parentObject->AsContainer() : nullptr;
    CorePlayer* player = node->GetCorePlayer();
    auto* host = player != nullptr ? dynamic_cast<PlayerZvmCore*>(player->frameHooks) : nullptr;
    object->ClearNameBinding(parentObject);
    // Queued first: the queue holds the object once the list lets go of it.
    if (host != nullptr) host->QueueTimelineRemoval(object, formerParent);
    // Adopted first: dropping the list's reference may free the object, and the node with it.
    object->AdoptNode();
    if (container != nullptr) container->DropPlacedChild(object);
}

void QueuedNodeDropped(SObject* node) {
    CorePlayer* player = node->GetCorePlayer();
    auto* host = player != nullptr ? dynamic_cast<PlayerZvmCore*>(player->frameHooks) : nullptr;
    if (host != nullptr) host->ForgetQueuedNode(node);
    node->m_flags &= ~SObject::kConstructionQueued;
}

const SObject::ScriptNodeHooks kScriptNodeHooks{PlacedNodeLeftTree, QueuedNodeDropped};

// The movie clips below the container, parents before their children, into the array.
void CollectClips(ContainerObject* container, ClassClosure* clipClass, ArrayObject* into, int32_t nesting) {
    if (container == nullptr || nesting >= kMaxNesting) return;
    for (int32_t i = 0; i < container->NumChildren(); ++i) {
        DisplayObject* child = container->ChildAt(i);
        if (child->traits() != nullptr && child->traits()->subtypeof(clipClass->itraits())) into->push(child->toAtom());
        CollectClips(ContainerObject::FromObject(child), clipClass, into, nesting + 1);
    }
}

// Whether the class makes BitmapData objects (in the world of top).
bool IsBitmapDataClass(PlayerToplevel* top, ClassClosure* cls) {
    ClassClosure* base = top != nullptr ? top->GetPlayerClass(zvmglue::kBitmapDataClassId) : nullptr;
    return cls != nullptr && base != nullptr && cls->itraits() != nullptr && cls->itraits()->subtypeof(base->itraits());
}

// A store showing a bitmap character's pixels (shared until first asked for); null when it has
// none. Both hold premultiplied colour; only a bitmap with an alpha channel in its tag is
// transparent.
BitmapDataStore* StoreOfBitmapCharacter(SCharacter* character) {
    auto* store = new BitmapDataStore();
    store->Initialize(character->bitmap.get(), character->tagCode == kTagDefineBitsLossless2);
    if (store->HasContent()) return store;
    delete store;
    return nullptr;
}

}  // namespace

bool PlayerZvmCore::BoundBitmapStore(ZvmObject* object, BitmapDataStore** store) {
    *store = nullptr;
    SCharacter* character = object != nullptr && !m_symbolMaps.empty() ? FindBoundCharacter(object->traits()) : nullptr;
    if (character == nullptr) return false;
    if (character->type != SCharacter::kBitmapObject) ThrowInvalidSymbolKind();
    *store = StoreOfBitmapCharacter(character);
    return true;
}

BitmapDataObject* PlayerZvmCore::BitmapDataOfCharacter(SCharacter* character) {
    // A BitmapData class bound to the character makes the pixels: its objects share them.
    const SymbolClassMap* map =
        character->hasClass && character->player != nullptr ? character->player->SymbolClasses() : nullptr;
    auto* bound = static_cast<ClassClosure*>(map != nullptr ? map->ClassOf(character) : nullptr);
    if (IsBitmapDataClass(ScriptDomainOf(character->player).toplevel, bound)) {
        Atom argv[3] = {bound->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(1)};
        return BitmapDataObject::FromObject(static_cast<ZvmObject*>(atomPtr(bound->construct(2, argv))));
    }
    // The holder first: a script error while it is made leaves no store behind.
    ClassClosure* cls = GetPlayerClass(zvmglue::kBitmapDataClassId);
    if (cls == nullptr) return nullptr;
    Atom argv[3] = {cls->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(1)};
    auto* data = static_cast<BitmapDataObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(2, argv))));
    BitmapDataStore* store = StoreOfBitmapCharacter(character);
    if (store == nullptr) return nullptr;
    data->SetBitmap(store);
    return data;
}

PlayerMadeClass::InstanceRoutine PlayerZvmCore::PlayerMadeInstanceRoutine(ClassClosure* cls) {
    for (const ScriptHostPackage* package : ScriptHostPackageCatalog()) {
        for (const PlayerMadeClass& made : package->playerMadeClasses) {
            if (cls == GetPlayerClass(made.classId)) return made.createInstance;
        }
    }
    return nullptr;
}

ClassClosure* PlayerZvmCore::ClassForCharacter(const SCharacter* character) {
    if (character == nullptr) return nullptr;
    const SymbolClassMap* map =
        character->hasClass && character->player != nullptr ? character->player->SymbolClasses() : nullptr;
    // A kind's class is the one of the character's movie's world.
    PlayerToplevel* top = ScriptDomainOf(character->player).toplevel;
    if (void* bound = map != nullptr ? map->ClassOf(character) : nullptr) {
        // A bitmap bound to a BitmapData class shows as a Bitmap holding one of that class.
        if (!IsBitmapDataClass(top, static_cast<ClassClosure*>(bound))) return static_cast<ClassClosure*>(bound);
    }
    switch (character->type) {
    case SCharacter::kShape: return top->GetPlayerClass(zvmglue::kShapeClassId);
    case SCharacter::kButton: return top->GetPlayerClass(zvmglue::kSimpleButtonClassId);
    case SCharacter::kStaticText: return top->GetPlayerClass(zvmglue::kStaticTextClassId);
    case SCharacter::kMorphShape: return top->GetPlayerClass(zvmglue::kMorphShapeClassId);
    case SCharacter::kSprite: return top->GetPlayerClass(zvmglue::kMovieClipClassId);
    case SCharacter::kEditText: return top->GetPlayerClass(zvmglue::kTextFieldClassId);
    case SCharacter::kVideo: return top->GetPlayerClass(zvmglue::kVideoClassId);
    case SCharacter::kBitmapObject: return top->GetPlayerClass(zvmglue::kBitmapClassId);
    default: return nullptr;
    }
}

ExecContext* PlayerZvmCore::ContextOfCharacter(const SCharacter* character) {
    return character != nullptr ? ScriptDomainOf(character->player).context : m_contentContext;
}

void PlayerZvmCore::QueueConstruction(SObject* node) {
    if (node == nullptr || !initialized() || node->GetScriptObject() != nullptr ||
        (node->m_flags & SObject::kConstructionQueued) != 0 || ClassForCharacter(node->m_character) == nullptr)
        return;
    SObject::s_scriptNodes = &kScriptNodeHooks;
    node->m_flags |= SObject::kConstructionQueued;
    m_constructQueue.push_back(node);
}

void PlayerZvmCore::QueueTimelineRemoval(DisplayObject* object, SObject* formerParent) {
    if (object == nullptr || !initialized()) return;
    if (m_removals == nullptr) m_removals = new (gc(), zvm::kGCZero) TimelineRemovals(gc());
    const uint32_t first = m_removals->objects.length();
    m_removals->objects.add(object);
    // The ancestors as the event would have bubbled through them before the node left.
    DispatchChain chain(gc());
    if (DisplayObject* parent = ScriptObjectOf(formerParent)) parent->BuildAncestorChain(&chain);
    for (uint32_t i = 0; i < chain.length(); ++i)
        if (EventDispatcherObject* ancestor = chain.get(i))
            m_removals->objects.add(static_cast<DisplayObject*>(ancestor));
    bool fromStage = false;
    const SObject* stageNode = m_stage != nullptr ? m_stage->node() : nullptr;
    int32_t nesting = 0;
    for (const SObject* n = formerParent; n != nullptr && stageNode != nullptr && nesting < kMaxNesting;
         n = n->m_parent, ++nesting)
        fromStage = fromStage || n == stageNode;
    m_removals->removals.push_back({m_removals->objects.length() - first, fromStage});
}

void PlayerZvmCore::DispatchTimelineRemovals() {
    // Taken whole (and kept on the stack): listeners may remove more, which a next call hears.
    TimelineRemovals* pass = m_removals;
    if (pass == nullptr || pass->removals.empty()) return;
    m_removals = nullptr;
    String* removed = internConstantString("removed");
    uint32_t at = 0;
    for (const TimelineRemovals::Removal& removal : pass->removals) {
        DisplayObject* object = pass->objects.get(at);
        DispatchChain chain(gc());
        for (uint32_t i = 0; i < removal.count; ++i) chain.add(pass->objects.get(at + i));
        at += removal.count;
        object->DispatchSimpleEventAlong(removed, true, false, &chain);
        // Unless a listener put it back on the stage.
        if (removal.fromStage && !IsUnderStage(object)) DispatchStageEntry(object, false);
    }
}

void PlayerZvmCore::ForgetQueuedNode(SObject* node) {
    auto at = std::find(m_constructQueue.begin(), m_constructQueue.end(), node);
    if (at != m_constructQueue.end()) m_constructQueue.erase(at);
    m_placementMetadata.erase(node);
}

void PlayerZvmCore::DecodePlaceObjectMetadata(SObject* node, const uint8_t* bytes, int32_t length) {
    // A node that gets no script object has nobody to read it.
    if (node == nullptr || bytes == nullptr || length <= 0 || (node->m_flags & SObject::kConstructionQueued) == 0)
        return;
    m_placementMetadata[node].assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

void PlayerZvmCore::ApplyPlacementMetadata(DisplayObject* object, const std::string& bytes) {
    Guarded(
        this,
        [&] {
            // The metadata's objects are of the object's own world.
            const Atom value = ReadScriptAmf3Value(object->toplevel(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                                   static_cast<uint32_t>(bytes.size()));
            if (atomKind(value) == kObjectType && !atomIsNull(value))
                object->SetMetaData(static_cast<ZvmObject*>(atomPtr(value)));
        },
        [&](Exception* exception) { ReportUncaughtError(exception, m_toplevel); });
}

DisplayObject* PlayerZvmCore::ConstructTimelineObject(SObject* node) {
    std::string metadata;
    if (auto held = m_placementMetadata.find(node); held != m_placementMetadata.end()) {
        metadata = std::move(held->second);
        m_placementMetadata.erase(held);
    }
    if ((node->m_flags & SObject::kConstructionQueued) != 0) {
        node->m_flags &= ~SObject::kConstructionQueued;
        ForgetQueuedNode(node);
    }
    if (DisplayObject* existing = ScriptObjectOf(node)) return existing;
    if (m_player != nullptr && m_player->abortStatus()) return nullptr;
    ClassClosure* cls = ClassForCharacter(node->m_character);
    if (cls == nullptr) return nullptr;
    // The object is of its movie's world, and so is what its constructor makes.
    ExecContext* movieContext = ContextOfCharacter(node->m_character);
    static thread_local DisplayObject* made;
    made = nullptr;
    const bool ok = Guarded(
        this,
        [&] {
            ScriptContextFrame frame(this, movieContext);
            // The object takes the placed node in place of making its own.
            m_bindingNode = node;
            m_bindingNodeOwned = false;
            // A placed bitmap's Bitmap shows its character's pixels from the start, also to its
            // class's own constructor.
            BitmapDataObject* pixels = nullptr;
            if (node->m_character != nullptr && node->m_character->type == SCharacter::kBitmapObject)
                pixels = BitmapDataOfCharacter(node->m_character);
            m_bindingBitmapData = pixels;
            // Classes only the player makes refuse script's construction; the timeline's goes
            // through their own instance routine.
            ZvmObject* object = nullptr;
            if (PlayerMadeClass::InstanceRoutine createInstance = PlayerMadeInstanceRoutine(cls)) {
                Atom none[1] = {kNullAtom};
                object = static_cast<ZvmObject*>(atomPtr(cls->constructWithFactory(createInstance, 0, none)));
            } else {
                object = cls->constructNoArgs();
            }
            m_bindingNode = nullptr;
            // Kept on the stack until the object holds it.
            if (m_bindingBitmapData == pixels) m_bindingBitmapData = nullptr;
            frame.Leave();
            DisplayObject* display = DisplayObject::FromObject(object);
            if (display == nullptr || display->node() != node) {
                m_toplevel->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNotADisplayObjectError,
                                              cls->traits()->name());
            }
            made = display;
        },
        [&](Exception* exception) {
            m_bindingNode = nullptr;
            m_bindingBitmapData = nullptr;
            ReportUncaughtError(exception, m_toplevel);
        });
    if (!ok || made == nullptr) return nullptr;
    DisplayObject* object = made;
    // What a movie's timeline placed is that movie's, as its root is: it has the movie's security
    // context.
    if (node->m_character != nullptr && node->m_character->player != nullptr)
        object->SetCreatorCode(CodeContextForMovie(node->m_character->player));
    // The parent's children hold it while its timeline keeps the node; its constructor may have
    // moved it already.
    SObject* parentNode = object->PlacedByTimeline() ? node->m_parent : nullptr;
    DisplayObject* parentObject = ScriptObjectOf(parentNode);
    ContainerObject* parent = parentObject != nullptr ? ContainerObject::FromObject(parentObject) : nullptr;
    if (parent != nullptr) parent->AddPlacedChild(object);
    if (!metadata.empty()) ApplyPlacementMetadata(object, metadata);
    ClassClosure* clipClass =
        ScriptDomainOf(node->m_character->player).toplevel->GetPlayerClass(zvmglue::kMovieClipClassId);
    Guarded(
        this,
        [&] {
            ScriptContextFrame frame(this, movieContext);
            // A named object is its parent's property of that name; a plain movie clip (the main
            // timeline of a movie without a class) is sealed and has no such members.
            const bool plainClip =
                parent != nullptr && clipClass != nullptr && parent->traits() == clipClass->itraits();
            if (parent != nullptr && !plainClip && (node->m_flags & SObject::kKeepsParentVariables) == 0 &&
                object->name() != nullptr)
                m_toplevel->setPublicProperty(parent->toAtom(), internString(object->name()), object->toAtom());
            object->DispatchSimpleEvent(internConstantString("added"), true, false);
            if (IsUnderStage(object)) object->DispatchSimpleEvent(internConstantString("addedToStage"), false, false);
            frame.Leave();
        },
        [&](Exception* exception) { ReportUncaughtError(exception, m_toplevel); });
    // A sprite whose class is not a movie clip has no frames to play.
    SObject* placed = object->node();
    if (placed != nullptr && placed->m_thread != nullptr && placed->m_thread->RootObject() == placed &&
        clipClass != nullptr && !object->traits()->subtypeof(clipClass->itraits()))
        placed->m_thread->StopPlay();
    return object;
}

void PlayerZvmCore::ConstructQueuedChildren(DisplayObject* container) {
    SObject* node = container != nullptr ? container->node() : nullptr;
    if (node == nullptr || ContainerObject::FromObject(container) == nullptr) return;
    // The stage's children are made by the frame's pass, after the document object.
    if (node->GetDisplayList() != nullptr && node->GetDisplayList()->Root() == node) return;
    // From the bottom again after each one: a constructor may change the children.
    for (int32_t guard = 0; guard < kMaxConstructions; ++guard) {
        SObject* child = node->m_bottomChild;
        while (child != nullptr && (child->m_flags & SObject::kConstructionQueued) == 0) child = child->m_above;
        if (child == nullptr) return;
        ConstructTimelineObject(child);
    }
}

void PlayerZvmCore::ProcessConstructQueue() {
    // What the timelines removed is heard before what they placed is made.
    DispatchTimelineRemovals();
    if (m_constructQueue.empty()) return;
    // What the main timeline of a movie without a document class places is the stage's.
    if (m_stage == nullptr && m_player != nullptr) CreateStage(m_player->GetDisplayList());
    for (int32_t guard = 0; guard < kMaxConstructions && !m_constructQueue.empty(); ++guard)
        ConstructTimelineObject(m_constructQueue.front());
}

void PlayerZvmCore::QueueFrameScriptClip(SObject* node) {
    auto* clip =
        node != nullptr ? MovieClipObject::FromObject(static_cast<DisplayObject*>(node->GetScriptObject())) : nullptr;
    if (clip == nullptr || clip->frameScriptQueued()) return;
    if (m_frameScriptClips == nullptr) m_frameScriptClips = new (gc(), zvm::kGCZero) FrameScriptClips(gc());
    clip->SetFrameScriptQueued(true);
    m_frameScriptClips->clips.add(clip);
}

void PlayerZvmCore::RunFrameScripts() {
    ClassClosure* clipClass = GetPlayerClass(zvmglue::kMovieClipClassId);
    if (clipClass == nullptr || (m_stage == nullptr && m_frameScriptClips == nullptr)) return;
    // The clips as they are before the first script runs, held by the collector's heap: a script
    // may remove any of them, and they get their turn all the same. The queued ones are taken
    // whole: what the scripts queue waits for the next pass.
    static thread_local ArrayObject* clips;
    clips = nullptr;
    FrameScriptClips* extra = m_frameScriptClips;
    m_frameScriptClips = nullptr;
    StageObject* stage = m_stage;
    Guarded(
        this,
        [&] {
            ArrayObject* all = ArrayClass::newArray(m_toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
            if (stage != nullptr) CollectClips(stage, clipClass, all, 0);
            clips = all;
        },
        [&](Exception* exception) { ReportUncaughtError(exception, m_toplevel); });
    ArrayObject* list = clips;
    const uint32_t onStage = list != nullptr ? list->getLength() : 0;
    const uint32_t count = onStage + (extra != nullptr ? extra->clips.length() : 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (m_player != nullptr && m_player->abortStatus()) return;
        auto* clip = i < onStage
                         ? MovieClipObject::FromObject(static_cast<ZvmObject*>(atomPtr(list->getUintProperty(i))))
                         : static_cast<MovieClipObject*>(extra->clips.get(i - onStage));
        if (clip == nullptr) continue;
        // Due: a clip whose timeline entered a frame since its last turn, and a queued one (on
        // the stage it has its turn there, once).
        const bool queuedClip = clip->frameScriptQueued();
        clip->SetFrameScriptQueued(false);
        ScriptThread* timeline = clip->node() != nullptr ? clip->node()->m_thread : nullptr;
        if (timeline == nullptr) continue;
        const int32_t frame = MovieClipObject::CurrentFrameOf(timeline);
        const bool entered = i < onStage && frame != clip->scriptFrame();
        if (!entered && !queuedClip) continue;
        clip->SetScriptFrame(frame);
        if (!clip->HasCurrentFrameScript()) continue;
        clip->RunFrameScript(frame);
        clip->ExecutePendingGoto();
        // What the frame script placed has its script objects before the next clip's turn.
        ProcessConstructQueue();
    }
}

void PlayerZvmCore::CallClipMethod(Atom clip, const char* name) {
    Guarded(
        this,
        [&] {
            ScriptContextFrame frame(this, m_contentContext);
            const Atom method = m_toplevel->getPublicProperty(clip, internConstantString(name));
            if (atomKind(method) == kObjectType && !atomIsNull(method)) {
                Atom argv[1] = {clip};
                invokeCall(static_cast<ZvmObject*>(atomPtr(method)), 0, argv);
            }
            frame.Leave();
        },
        [&](Exception* exception) { ReportUncaughtError(exception, m_toplevel); });
}

void PlayerZvmCore::BuildFromBoundCharacter(DisplayObject* object) {
    SObject* node = object != nullptr ? object->node() : nullptr;
    // A node a timeline already places into (a movie's main timeline) keeps that timeline.
    if (node == nullptr || node->m_character != nullptr || node->m_thread != nullptr ||
        (object->GlueFlags() & DisplayObject::kBorrowedNode) != 0 || object->traits() == nullptr)
        return;
    ClassClosure* shapeClass = GetPlayerClass(zvmglue::kShapeClassId);
    ClassClosure* spriteClass = GetPlayerClass(zvmglue::kSpriteClassId);
    const bool isSprite = spriteClass != nullptr && object->traits()->subtypeof(spriteClass->itraits());
    // The character bound to the class or to its nearest base.
    SCharacter* character = m_symbolMaps.empty() ? nullptr : FindBoundCharacter(object->traits());
    if (character == nullptr) {
        if (isSprite) CreateNativeSprite(object);
        return;
    }
    if (character->type == SCharacter::kShape && shapeClass != nullptr &&
        object->traits()->subtypeof(shapeClass->itraits())) {
        node->m_character = character;
        node->m_type = SCharacter::kShape;
        node->Modify(SObject::kChangedDrawing);
        return;
    }
    if (character->type != SCharacter::kSprite || !isSprite) return;
    ScriptPlayer* movie = character->player;
    if (movie == nullptr || movie->ScriptData() == nullptr || character->data == nullptr) return;
    AttachOwnTimeline(object, character, static_cast<int32_t>(character->data - movie->ScriptData()));
}

ScriptPlayer* PlayerZvmCore::RunningMovieOf(DisplayObject* object) const {
    PlayerToplevel* top = PlayerToplevelOf(object->toplevel());
    ScriptPlayer* movie = top != nullptr ? top->GetScriptPlayer() : nullptr;
    if (movie == nullptr && m_player != nullptr) movie = m_player->RootMovie();
    return movie;
}

void PlayerZvmCore::CreateNativeSprite(DisplayObject* object) {
    ScriptPlayer* movie = RunningMovieOf(object);
    if (movie == nullptr) return;
    SCharacter* character = movie->FindCharacter(kEmptySpriteCharacterId);
    if (character == nullptr) {
        character = movie->CreateCharacter(kEmptySpriteCharacterId);
        if (character == nullptr) return;
        // One empty frame: nothing to place, nothing to play.
        character->type = SCharacter::kSprite;
        character->frameCount = 1;
    } else if (character->type != SCharacter::kSprite) {
        // The movie defined the reserved id as something else: the object stays bare.
        ReportAssertFailure(__FILE__, __LINE__);
        return;
    }
    AttachOwnTimeline(object, character, 0);
}

void PlayerZvmCore::LinkLegacyMovieObject(ZVM1MovieObject* object) {
    object->m_previousMovie = nullptr;
    object->m_nextMovie = m_legacyMovies;
    if (m_legacyMovies != nullptr) m_legacyMovies->m_previousMovie = object;
    m_legacyMovies = object;
    object->m_listed = true;
}

void PlayerZvmCore::UnlinkLegacyMovieObject(ZVM1MovieObject* object) {
    if (!object->m_listed) return;
    if (object->m_previousMovie != nullptr)
        object->m_previousMovie->m_nextMovie = object->m_nextMovie;
    else if (m_legacyMovies == object)
        m_legacyMovies = object->m_nextMovie;
    if (object->m_nextMovie != nullptr) object->m_nextMovie->m_previousMovie = object->m_previousMovie;
    object->m_nextMovie = object->m_previousMovie = nullptr;
    object->m_listed = false;
}

bool PlayerZvmCore::ShowsEmptySprite(const SObject* node) {
    return node->m_character != nullptr && node->m_character->id == static_cast<int16_t>(kEmptySpriteCharacterId);
}

void PlayerZvmCore::AttachOwnTimeline(DisplayObject* object, SCharacter* character, int32_t tagListStart) {
    DisplayList* display = m_player != nullptr ? m_player->GetDisplayList() : nullptr;
    if (display == nullptr) return;
    SObject* node = object->node();
    node->m_character = character;
    node->m_type = SCharacter::kSprite;
    auto* timeline = new ScriptThread(m_player);
    timeline->SetScriptPlayer(character->player);
    timeline->AttachTagList(tagListStart, character->dataLength);
    timeline->SetFrameCount(character->frameCount);
    timeline->SetDisplayList(display, false);
    timeline->MoveRootObject(node);
    // The node's timeline is a script movie's: the legacy engine leaves it alone.
    DisplaySetters::SetTimeline(node, timeline);
    m_ownTimelines.push_back(timeline);
    object->SetGlueFlag(DisplayObject::kOwnsTimeline, true);
    timeline->DrawFrame(0, false);
    // Frame scripts of sprites script makes came with version 10 of the movie format.
    ScriptPlayer* movie = RunningMovieOf(object);
    if (movie == nullptr || movie->GetDwzVersion() < kFrameScriptsDwzVersion)
        object->SetGlueFlag(SpriteObject::kNoScriptFrames, true);
    // An empty sprite has no frames to play.
    if (ShowsEmptySprite(node)) timeline->StopPlay();
}

void PlayerZvmCore::EndOwnTimeline(ScriptThread* timeline) {
    auto at = std::find(m_ownTimelines.begin(), m_ownTimelines.end(), timeline);
    if (at == m_ownTimelines.end()) return;
    m_ownTimelines.erase(at);
    delete timeline;
}

void PlayerZvmCore::EndOwnTimelineOf(DisplayObject* object) {
    if ((object->GlueFlags() & DisplayObject::kOwnsTimeline) == 0) return;
    // Left set, the flag would have the object's end reach for this host, which may be gone by
    // then, and the stale timeline would keep naming the node.
    object->SetGlueFlag(DisplayObject::kOwnsTimeline, false);
    SObject* node = object->node();
    if (node != nullptr && node->m_thread != nullptr && node->m_thread->RootObject() == node)
        EndOwnTimeline(node->m_thread);
}
