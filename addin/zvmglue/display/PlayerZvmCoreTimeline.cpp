// The stage over the display list's root, class bindings of movies, and the frame's script work:
// the document object of each movie whose main timeline is bound to a class, then the frame
// broadcasts that follow construction.
#include <cstdint>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptContextFrame.h"
#include "zvmglue/medianet/LocalConnectionGlue.h"
#include "zvmglueNatives.h"

namespace {

using ContextFrame = ScriptContextFrame;

// Character types a class may be bound to (fonts of the outline format too: a Font class).
bool BindableCharacterType(int32_t type) {
    return (type >= 0 && type <= 7) || type == 9 || type == 10 || type == 12 || type == 13 ||
           type == SCharacter::kTextEngineFont;
}

}  // namespace

StageObject* PlayerZvmCore::CreateStage(DisplayList* display) {
    if (m_stage != nullptr) return m_stage;
    if (display == nullptr || !initialized()) return nullptr;
    ClassClosure* cls = GetPlayerClass(zvmglue::kStageClassId);
    if (cls == nullptr) return nullptr;
    static thread_local StageObject* made;
    made = nullptr;
    m_bindingNode = display->Root();
    Guarded(
        this,
        [&] {
            ContextFrame frame(this, m_contentContext);
            Atom argv[1] = {kNullAtom};  // the receiver's slot
            Atom result = cls->constructWithFactory(&StageClass::createInstanceProc, 0, argv);
            frame.Leave();
            made = static_cast<StageObject*>(atomPtr(result));
        },
        [&](Exception* exception) { ReportUncaughtError(exception, m_toplevel); });
    m_bindingNode = nullptr;
    if (made == nullptr) return nullptr;
    made->BindDisplayList(display);
    made->incrementRef();
    m_stage = made;
    m_stageDisplay = display;
    return m_stage;
}

void PlayerZvmCore::DetachStage() {
    ReleaseSymbolBindings();
    for (SObject* node : m_constructQueue) node->m_flags &= ~SObject::kConstructionQueued;
    m_constructQueue.clear();
    m_placementMetadata.clear();
    // The timelines of script-made objects place into the display list: they end before it.
    while (!m_ownTimelines.empty()) {
        ScriptThread* timeline = m_ownTimelines.back();
        m_ownTimelines.pop_back();
        delete timeline;
    }
    for (const DocumentClass& entry : m_documents) {
        // The main timeline goes back to the stage's root, which outlives the document object.
        SObject* node = entry.object != nullptr ? entry.object->node() : nullptr;
        ScriptThread* timeline = node != nullptr ? node->m_thread : nullptr;
        if (timeline != nullptr && timeline->RootObject() == node && timeline->GetDisplayList() != nullptr)
            timeline->MoveRootObject(timeline->GetDisplayList()->Root());
    }
    // The timelines keep the nodes they placed; the script objects bound to them let go.
    if (m_stage != nullptr && m_stage->node() != nullptr) {
        std::vector<SObject*> pending{m_stage->node()};
        while (!pending.empty()) {
            SObject* node = pending.back();
            pending.pop_back();
            for (SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above) {
                if ((child->m_flags & SObject::kPlacedByTimeline) == 0) continue;
                if (DisplayObject* object = static_cast<DisplayObject*>(child->GetScriptObject()))
                    object->ReleaseBorrowedNode();
                pending.push_back(child);
            }
        }
    }
    for (DocumentClass& entry : m_documents) {
        if (entry.object != nullptr) entry.object->decrementRef();
        if (entry.cls != nullptr) entry.cls->decrementRef();
    }
    m_documents.clear();
    SetCurrentTarget(nullptr);
    StageObject* stage = m_stage;
    if (stage == nullptr) return;
    m_stage = nullptr;
    // The root keeps what the timelines placed; the nodes of script objects leave the tree, as
    // their objects own them.
    if (SObject* root = stage->node()) {
        SObject** link = &root->m_bottomChild;
        for (SObject* child = root->m_bottomChild; child != nullptr;) {
            SObject* above = child->m_above;
            if (child->GetScriptObject() == nullptr) {
                *link = child;
                link = &child->m_above;
            } else {
                child->m_parent = nullptr;
                child->m_above = nullptr;
                // The list's focus and hit records may name it or its children.
                child->LeaveDisplayList(m_stageDisplay);
            }
            child = above;
        }
        *link = nullptr;
    }
    stage->Unbind();
    m_stageDisplay = nullptr;
    stage->decrementRef();
}

void PlayerZvmCore::OnContentReset() {
    ScriptPlayer* root = m_player != nullptr ? m_player->RootMovie() : nullptr;
    m_rootHostedBeforeReset = root != nullptr && root->ScriptHost() == this;
    if (!initialized()) return;
    RunPackageTurn(&ScriptHostPackage::contentReset);
    // Nothing of the old content reports to it any more: its loads and connection names end
    // without events.
    TeardownLoaderStreams(this);
    TeardownLocalConnections(this);
    // Its objects leave the stage while the timelines that placed some of them still exist.
    DetachStage();
    m_broadcasts = nullptr;
    m_removals = nullptr;
    m_frameScriptClips = nullptr;
    // Their pixels too: the next movie starts on a stage drawn afresh.
    if (DisplayList* display = m_player->GetDisplayList()) display->InvalidateStage();
    for (int32_t i = 0; i < m_deferredCount; ++i) {
        m_deferred[i] = nullptr;
        m_deferredContext[i] = nullptr;
    }
    m_deferredCount = 0;
    if (root != nullptr) m_toplevel->RemoveMovie(root);
    // The new content's movies get code contexts in its new domain, whatever addresses they reuse.
    for (auto& entry : m_movieContexts) entry.second = nullptr;
    m_abortedByVerifyError = false;
    // The new movies' classes are their own, whatever names the old ones had.
    DropScriptDomains();
    Guarded(
        this, [&] { MakeContentDomain(); }, [&](Exception* exception) { ReportUncaughtError(exception, m_toplevel); });
}

void PlayerZvmCore::OnRootMovieCreated(ScriptPlayer* movie) {
    if (movie != nullptr && m_rootHostedBeforeReset && initialized()) movie->SetScriptHost(this);
    m_rootHostedBeforeReset = false;
}

DisplayObject* PlayerZvmCore::GetDocumentObject(const ScriptPlayer* movie) const {
    for (const DocumentClass& entry : m_documents) {
        if (entry.movie == movie) return entry.object;
    }
    return nullptr;
}

void PlayerZvmCore::AddLoadedContentDocument(ScriptPlayer* movie) {
    if (movie == nullptr) return;
    ForgetDocument(movie);
    // The class is the MovieClip of the world the movie's code runs in, chosen once the movie's
    // first frame bound its own class or none.
    m_documents.push_back(DocumentClass{movie, nullptr, nullptr, true});
}

void PlayerZvmCore::ForgetDocument(const ScriptPlayer* movie) {
    for (DocumentClass& entry : m_documents) {
        if (entry.movie != movie) continue;
        if (entry.object != nullptr) entry.object->decrementRef();
        if (entry.cls != nullptr) entry.cls->decrementRef();
        entry = DocumentClass{};
    }
    if (m_pendingActionsDepth == 0) DropGoneDocuments();
}

void PlayerZvmCore::DropGoneDocuments() {
    std::erase_if(m_documents, [](const DocumentClass& entry) { return entry.movie == nullptr; });
}

namespace {

// The class of a qualified name ("pkg.Name", "pkg::Name" or "Name") defined in the domain or
// the domains below it; null when there is none.
ClassClosure* FindClassInDomain(PlayerZvmCore* core, Domain* domain, DomainEnv* env, String* qualified) {
    const int32_t length = qualified->length();
    int32_t packageEnd = 0;
    int32_t nameStart = 0;
    {
        char16_t units[1024];
        if (length > static_cast<int32_t>(sizeof units / sizeof units[0])) return nullptr;
        for (int32_t i = 0; i < length; ++i) units[i] = qualified->charAt(i);
        PlayerToplevel::ParseQualifiedName(units, length, &packageEnd, &nameStart);
    }
    String* package = core->internString(qualified->substring(0, packageEnd));
    String* name = core->internString(qualified->substring(nameStart, length));
    Namespace* ns = nullptr;
    for (uint32_t i = 0; i < domain->baseCount() && ns == nullptr; ++i) {
        Namespace* found = nullptr;
        void* script = domain->base(i)->namedScripts()->getByName(name, &found);
        if (script != nullptr && found != nullptr && found->kind() == NamespaceKind::Public &&
            found->uri()->equals(*package)) {
            ns = found;
        }
    }
    if (ns == nullptr) return nullptr;
    Multiname multiname(ns, name);
    auto* script = dynamic_cast<ScriptBinding*>(DomainManager(core).findScriptEnv(env, multiname));
    if (script == nullptr) return nullptr;
    ZvmObject* global = script->ensureInitialized();
    Atom value = core->toplevel()->getProperty(global->toAtom(), &multiname, global->vtable());
    if (atomKind(value) != kObjectType || atomIsNull(value)) return nullptr;
    return static_cast<ZvmObject*>(atomPtr(value))->asClassClosure();
}

}  // namespace

bool PlayerZvmCore::BindSymbolClass(ScriptPlayer* movie, SCharacter* character, const char* className) {
    if (!initialized() || movie == nullptr || className == nullptr || m_abortedByVerifyError) return false;
    GetToplevelForMovie(movie);
    const ScriptDomain where = ScriptDomainOf(movie);
    static thread_local ClassClosure* bound;
    bound = nullptr;
    const bool ok = Guarded(
        this,
        [&] {
            // The movie's classes and the library's are those of its domain's world.
            PlayerToplevel* top = where.toplevel;
            String* name = newStringUTF8(className);
            ClassClosure* cls = FindClassInDomain(this, where.domain, where.env, name);
            if (cls == nullptr) {
                // The root movie without its main class has nothing to play.
                if (character == nullptr && m_player != nullptr && movie == m_player->RootMovie())
                    m_missingDocumentClass = className;
                top->throwErrorOfClass(Toplevel::kReferenceErrorClassIndex, kClassNotFoundError, name);
            }
            if (character != nullptr) {
                if (!BindableCharacterType(character->type)) {
                    if (m_player != nullptr) m_player->SetPlayerAbortStatus(true);
                    ClassClosure* invalid = top->GetPlayerClass(zvmglue::kInvalidZIVErrorClassId);
                    ErrorObject* error =
                        ErrorClass::newErrorOf(invalid, getErrorMessage(kInvalidZIVErrorId), kInvalidZIVErrorId);
                    throwException(new (gc()) Exception(error->toAtom()));
                }
                BindCharacterClass(movie, character, cls);
                return;
            }
            ClassClosure* sprite = top->GetPlayerClass(zvmglue::kSpriteClassId);
            if (sprite == nullptr || !cls->itraits()->subtypeof(sprite->itraits())) {
                if (m_player != nullptr) m_player->SetPlayerAbortStatus(true);
                top->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kRootClassNotSpriteError, name);
            }
            bound = cls;
        },
        [&](Exception* exception) { ReportUncaughtError(exception, m_toplevel); });
    if (!ok) return false;
    if (bound == nullptr) return true;
    for (DocumentClass& entry : m_documents) {
        if (entry.movie != movie) continue;
        // A movie's main timeline keeps the first class bound to it; a loaded movie's stand-in
        // MovieClip gives way to the movie's own class.
        if (entry.plainClip && entry.object == nullptr) {
            bound->incrementRef();
            entry.cls = bound;
            entry.plainClip = false;
        }
        return true;
    }
    bound->incrementRef();
    m_documents.push_back(DocumentClass{movie, bound, nullptr});
    return true;
}

void PlayerZvmCore::AddRootClipDocument() {
    ScriptPlayer* movie = m_player != nullptr ? m_player->RootMovie() : nullptr;
    if (movie == nullptr || movie->ScriptHost() != this || !movie->ScriptsRunInVM()) return;
    for (const DocumentClass& entry : m_documents) {
        if (entry.movie == movie) return;
    }
    // A main timeline without a class of its own is a plain movie clip, so what it places has a
    // parent that plays frames, as with a document class.
    ClassClosure* clipClass = GetPlayerClass(zvmglue::kMovieClipClassId);
    if (clipClass == nullptr) return;
    clipClass->incrementRef();
    m_documents.push_back(DocumentClass{movie, clipClass, nullptr});
}

void PlayerZvmCore::ExecutePendingActions() {
    if (!initialized() || m_abortedByVerifyError) return;
    zvm::OpenTelemetrySpan span;
    span.Begin(m_player != nullptr ? m_player->telemetry : nullptr);
    const bool started = BeginScriptTimer();
    // A run from inside (a frame change of a document's constructor, or of a frame script) makes
    // no document object: the one being made is not made twice.
    const bool outermost = m_pendingActionsDepth == 0;
    ++m_pendingActionsDepth;
    if (outermost) AddRootClipDocument();
    // Indexes, not references: a constructor may bind classes of other movies (the list grows).
    for (size_t i = 0; outermost && i < m_documents.size(); ++i) {
        if (m_documents[i].object != nullptr || m_documents[i].movie == nullptr) continue;
        if (m_documents[i].cls == nullptr && !m_documents[i].plainClip) continue;
        if (m_player != nullptr && m_player->abortStatus()) break;
        ScriptPlayer* movie = m_documents[i].movie;
        // A loaded movie's object is its loader's content, of the world its code runs in.
        auto* loaded = dynamic_cast<LoadedMovie*>(movie);
        if (m_documents[i].plainClip) {
            ClassClosure* clip = ScriptDomainOf(movie).toplevel->GetPlayerClass(zvmglue::kMovieClipClassId);
            if (clip == nullptr) continue;
            clip->incrementRef();
            m_documents[i].cls = clip;
            m_documents[i].plainClip = false;
        }
        DisplayList* display = movie->GetDisplayList();
        // The document object's own node carries the main timeline: what the timeline placed is
        // its children, made as the document object is.
        SObject* root = display != nullptr ? new SObject(m_player, nullptr) : nullptr;
        if (root != nullptr) movie->MoveRootObject(root);
        // Loaded content is named as the objects script makes ("instance1", ...).
        if (root != nullptr && loaded != nullptr && m_player != nullptr) m_player->SetInstanceName(root);
        if (m_stage == nullptr && loaded == nullptr) CreateStage(display);
        // The root movie's code runs in the movie's own context from its first constructor on; the
        // player's host may settle it only once the data is in.
        if (loaded == nullptr && m_contentSecurity == nullptr && m_player != nullptr)
            SetContentSecurityContext(m_player->MovieSecurityContext(movie));
        static thread_local DisplayObject* made;
        made = nullptr;
        // An object made before its constructor threw owns the root node; it is held until the
        // timeline is back on the stage, since reporting the error may collect it.
        static thread_local DisplayObject* orphan;
        orphan = nullptr;
        // The error of a loaded movie's constructor, reported once its object is installed.
        static thread_local Atom failure;
        failure = kUndefinedAtom;
        ClassClosure* cls = m_documents[i].cls;
        StageObject* stage = m_stage;
        const ScriptDomain world = ScriptDomainOf(movie);
        Guarded(
            this,
            [&] {
                ContextFrame frame(this, world.context);
                m_bindingNode = root;
                m_bindingNodeOwned = true;
                if (loaded == nullptr) m_documentUnderConstruction = root;
                ZvmObject* object = cls->constructNoArgs();
                m_documentUnderConstruction = nullptr;
                m_bindingNode = nullptr;
                m_bindingNodeOwned = false;
                frame.Leave();
                DisplayObject* display = DisplayObject::FromObject(object);
                if (display == nullptr) {
                    m_toplevel->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNotADisplayObjectError);
                }
                made = display;
                // The document object is its movie's, as a loaded movie's root is: its security
                // context is the movie's own.
                display->SetCreatorCode(CodeContextForMovie(movie));
                // The document object is the stage's bottom child, a loaded movie's its loader's
                // content; it hears "added" and "addedToStage" as it joins.
                if (loaded != nullptr)
                    loaded->ContentReady(display);
                else if (stage != nullptr)
                    static_cast<ContainerObject*>(stage)->AddChildAt(display, 0, true);
            },
            [&](Exception* exception) {
                m_documentUnderConstruction = nullptr;
                m_bindingNode = nullptr;
                m_bindingNodeOwned = false;
                if (root != nullptr && made == nullptr) {
                    orphan = static_cast<DisplayObject*>(root->GetScriptObject());
                    if (orphan != nullptr) orphan->incrementRef();
                }
                // A loaded movie's object that exists is reported once it is its loader's
                // content, so that the loader's listeners hear its error; the error's value is
                // held until then.
                if (loaded != nullptr && orphan != nullptr && exception != nullptr && !exception->isExit()) {
                    failure = exception->value();
                    if (ZvmObject* value = atomKind(failure) == kObjectType && !atomIsNull(failure)
                                               ? static_cast<ZvmObject*>(atomPtr(failure))
                                               : nullptr)
                        value->incrementRef();
                    return;
                }
                ReportUncaughtError(exception, loaded != nullptr ? world.toplevel : m_toplevel);
            });
        if (made == nullptr && loaded != nullptr && orphan != nullptr && orphan->node() == root) {
            // The object exists though its constructor failed: it stays the timeline's and is
            // still the loader's content.
            DisplayObject* content = orphan;
            Guarded(
                this,
                [&] {
                    content->SetCreatorCode(CodeContextForMovie(movie));
                    loaded->ContentReady(content);
                },
                [&](Exception* exception) { ReportUncaughtErrorForObject(exception, content); });
            made = content;
        }
        if (failure != kUndefinedAtom) {
            if (made != nullptr)
                ReportUncaughtErrorForObject(new (gc()) Exception(failure), made);
            else
                ReportUncaughtError(new (gc()) Exception(failure), world.toplevel);
            if (atomKind(failure) == kObjectType && !atomIsNull(failure))
                static_cast<ZvmObject*>(atomPtr(failure))->decrementRef();
        }
        if (made == nullptr && root != nullptr) {
            // The timeline goes back to the stage; an object made before the error owns the node.
            movie->MoveRootObject(display->Root());
            if (root->GetScriptObject() == nullptr) delete root;
        }
        if (orphan != nullptr) orphan->decrementRef();
        DocumentClass& entry = m_documents[i];
        if (made == nullptr) {
            // A class that cannot make its document object is not tried again.
            if (entry.cls != nullptr) entry.cls->decrementRef();
            entry.cls = nullptr;
            continue;
        }
        // The movie may have gone while its object was made (a handler of "added" unloaded it).
        if (entry.movie != movie) continue;
        made->incrementRef();
        entry.object = made;
    }
    // The objects the timelines placed this frame, then the frame's scripts.
    ProcessConstructQueue();
    BroadcastFrameConstructed();
    for (size_t i = 0; i < m_documents.size(); ++i) BroadcastFrameLabel(m_documents[i].object);
    RunFrameScripts();
    BroadcastExitFrame();
    --m_pendingActionsDepth;
    if (outermost) DropGoneDocuments();
    if (started) EndScriptTimer();
    span.End(".as.actions");
}
