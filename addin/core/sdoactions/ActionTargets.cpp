// Clips by target path: their script objects and references, their properties, the actions that
// address, duplicate, remove and drag them, and the URL actions into the player's request queue.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerNames.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/ZorvelString.h"
#include "core/player/HostRootUrl.h"
#include "core/sdoactions/ActionFrame.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeButtonObject.h"
#include "core/sdoactions/NativeVideo.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr size_t kMaxTargetPath = 4096;

// Clips that script made live above the timeline's depths; what may be removed ends by version.
constexpr int32_t kFirstScriptDepth = 16384;
constexpr int32_t kScriptDepthEnd = 1064960;
constexpr int32_t kScriptDepthEndFrom9 = 2130706416;
constexpr int32_t kWideDepthVersion = 9;

// GetURL2's flags byte.
constexpr uint8_t kMethodMask = 0x03;
constexpr uint8_t kMethodGet = 1;
constexpr uint8_t kMethodPost = 2;
constexpr uint8_t kLoadTarget = 0x40;
constexpr uint8_t kLoadVariables = 0x80;

// A clip's _lockroot flag, heeded from this content version on.
constexpr uint32_t kLockRootBit = 0x80;
constexpr int32_t kLockRootMinVersion = 7;

// Property indices (the property number minus one).
enum : int32_t {
    kPropX,
    kPropY,
    kPropXScale,
    kPropYScale,
    kPropCurrentFrame,
    kPropTotalFrames,
    kPropAlpha,
    kPropVisible,
    kPropWidth,
    kPropHeight,
    kPropRotation,
    kPropTarget,
    kPropFramesLoaded,
    kPropName,
    kPropDropTarget,
    kPropURL,
    kPropHighQuality,
    kPropFocusRect,
    kPropSoundBufTime,
    kPropQuality,
    kPropXMouse,
    kPropYMouse,
};

bool EqualsName(const std::string& a, const char* b, bool caseSensitive) {
    return caseSensitive ? a == b : strcasecmp(a.c_str(), b) == 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return StartsWithIgnoringAsciiCase(SkipURLSpace(text.c_str()), prefix);
}

// A local-with-file movie's URL loses its query and fragment; false drops the request.
bool SplitLocalFileURL(std::string* url) {
    if (StartsWithNoCase(*url, "print:")) return true;
    if (!url->empty() && ((*url)[0] == '?' || (*url)[0] == '#')) return false;
    size_t cut = url->find_first_of("?#");
    if (cut != std::string::npos) url->resize(cut);
    return true;
}

}  // namespace

// --- Clips and their script objects --------------------------------------------------------------

ScriptThread* ActionInterpreter::RecordThread() const {
    return m_recordThread != nullptr ? m_recordThread->thread : nullptr;
}

ScriptThread* ActionInterpreter::CurrentTarget(const Frame& f) const {
    if (f.targetSet) return f.target != nullptr ? f.target->Live() : nullptr;
    return RecordThread();
}

ScriptObject* ActionInterpreter::TargetObject(const Frame& f) {
    if (ScriptThread* t = CurrentTarget(f)) return ClipObject(t);
    // A target that named nothing, or a clip that removed itself: its timeline's object still.
    if (const ScriptScopeEntry* e = ScriptScopeEntry::At(f.scope.get(), f.timelineSlot + 1)) return e->Object();
    return m_root;
}

ScriptAtom ActionInterpreter::TargetAtom(const Frame& f) {
    if (ScriptThread* t = CurrentTarget(f)) return ClipAtom(t);
    return ScriptAtom::FromObjectPtr(TargetObject(f));
}

ScriptObject* ActionInterpreter::ClipObject(ScriptThread* thread) {
    if (thread == nullptr) return m_root;
    ScriptThreadHandle* handle = thread->GetHandle();
    auto found = m_clips.find(handle);
    if (found != m_clips.end()) {
        handle->Release();
        return found->second;
    }
    std::string path;
    if (m_player != nullptr) m_player->GetTargetPath(&path, thread, '.', false);
    const bool root = thread == thread->GetScriptPlayer() &&
                      (m_player == nullptr || m_player->RootMovie() == nullptr || thread == m_player->RootMovie());
    ScriptObject* o = root ? m_root : NewObject();
    if (o->m_clip == nullptr) {
        o->SetHandle(new ScriptObjectHandle(handle, path, o));
        // A clip's object belongs to its movie, whichever code first asked for it.
        if (!root && m_player != nullptr) {
            o->m_context = ContextOfClip(thread);
            if (o->m_context == nullptr) PlayerTrace("SecurityContext is NULL\n");
        }
        // A clip's object is a MovieClip (a class registered for its symbol replaces it once
        // symbols carry their export names).
        SetObjectClass(o, "MovieClip", false);
        // Kept while its clip is in the map, then while script reaches it or its handle.
        if (!root) m_heap.MakeScriptOnly(o);
    } else
        o->m_clip->Rebind(handle);  // the root movie after a reset
    m_clips.emplace(handle, o);     // keeps the reference GetHandle took
    return o;
}

ScriptAtom ActionInterpreter::ClipAtom(ScriptThread* thread) {
    ScriptAtom clip;
    if (thread != nullptr) clip.FromMovieClip(this, thread);
    return clip;
}

ScriptThread* ActionInterpreter::ResolveClip(ScriptAtom clip) {
    if (clip.IsObject()) return clip.GetObject()->m_clip != nullptr ? clip.GetObject()->m_clip->Live() : nullptr;
    if (!clip.IsClip()) return nullptr;
    ScriptObjectHandle* handle = clip.GetClip();
    if (ScriptThread* live = handle->Live()) return live;
    // The clip went: a clip at the same path (made again) stands in for it.
    if (handle->Path().empty()) return nullptr;
    return FindTarget(RootClip(RecordThread()), handle->Path());
}

ScriptObject* ActionInterpreter::ToObjectOrClip(ScriptAtom a) {
    if (a.IsObject()) return a.GetObject();
    if (!a.IsClip()) return nullptr;
    ScriptThread* clip = ResolveClip(a);
    return clip != nullptr ? ClipObject(clip) : nullptr;
}

void ActionInterpreter::PruneClips() {
    for (auto it = m_clips.begin(); it != m_clips.end();) {
        if (it->first->thread != nullptr) {
            ++it;
            continue;
        }
        UnbindClipValues(it->second);
        it->first->Release();
        it = m_clips.erase(it);
    }
}

ScriptThread* ActionInterpreter::RootClip(ScriptThread* base) const {
    if (base == nullptr) return m_player != nullptr ? m_player->RootMovie() : nullptr;
    // A movie loaded into a clip's place answers to the root of the movie around it, unless its
    // own root clip sets _lockroot (content of version 7 and later), or running code may not
    // script the movie around it (another domain's): then its own root is the root.
    ScriptPlayer* movie = base->GetScriptPlayer();
    for (int32_t up = 0; movie != nullptr && up < CorePlayer::kMaxPathTimelines; ++up) {
        SObject* root = movie->RootObject();
        if (root == nullptr || root->m_parent == nullptr || root->m_parent->m_thread == nullptr) break;
        if (m_player != nullptr && m_player->LevelOfMovie(movie) >= 0) break;
        if (movie->GetDwzVersion() >= kLockRootMinVersion && (root->m_flags & kLockRootBit) != 0) break;
        if (!MayScriptClip(root->m_parent->m_thread)) break;
        ScriptPlayer* outer = root->m_parent->m_thread->GetScriptPlayer();
        if (outer == nullptr || outer == movie) break;
        movie = outer;
    }
    return movie;
}

ScriptThread* ActionInterpreter::ParentClip(ScriptThread* clip) const {
    SObject* object = clip != nullptr ? clip->RootObject() : nullptr;
    if (object == nullptr) return nullptr;
    for (SObject* p = object->m_parent; p != nullptr; p = p->m_parent)
        if (p->m_thread != nullptr && p->m_thread->RootObject() == p) return p->m_thread;
    return nullptr;
}

ScriptThread* ActionInterpreter::ChildClip(ScriptThread* clip, const std::string& name, bool caseSensitive) const {
    SObject* object = clip != nullptr ? clip->RootObject() : nullptr;
    if (object == nullptr || name.empty()) return nullptr;
    for (SObject* c = object->m_bottomChild; c != nullptr; c = c->m_above) {
        if (c->m_name == nullptr || c->m_thread == nullptr || c->m_thread->RootObject() != c) continue;
        if (EqualsName(name, c->m_name, caseSensitive)) return c->m_thread;
    }
    return nullptr;
}

int32_t ActionInterpreter::ParseLevelNumber(const std::string& text, bool caseSensitive) {
    for (const char* prefix : {"_level", "_zorvel"}) {
        const size_t n = std::strlen(prefix);
        if (text.size() <= n || text.size() > n + 9) continue;
        if (caseSensitive ? text.compare(0, n, prefix) != 0 : strncasecmp(text.c_str(), prefix, n) != 0) continue;
        int32_t level = 0;
        for (size_t i = n; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            level = level * 10 + (text[i] - '0');
        }
        return level;
    }
    return -1;
}

namespace {

// A component longer than this is cut.
constexpr size_t kMaxComponent = 127;
// Levels from here up are the system's.
constexpr uint32_t kFirstSystemLevel = 0x7EFFFFFD;

// The level a first component names: the prefix, an optional '-' and decimal digits read in
// wrapping 32-bit arithmetic up to the first other character (none: 0). A negative number makes
// it an ordinary name (-1), and so does any other text.
int64_t ComponentLevel(const std::string& part, bool caseSensitive) {
    for (const char* prefix : {"_level", "_zorvel"}) {
        const size_t n = std::strlen(prefix);
        if (part.size() < n) continue;
        if (caseSensitive ? part.compare(0, n, prefix) != 0 : strncasecmp(part.c_str(), prefix, n) != 0) continue;
        size_t i = n;
        const bool negative = i < part.size() && part[i] == '-';
        if (negative) ++i;
        uint32_t level = 0;
        for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
            level = level * 10u + static_cast<uint32_t>(part[i] - '0');
        const auto value = static_cast<int32_t>(negative ? 0u - level : level);
        return value < 0 ? -1 : value;
    }
    return -1;
}

}  // namespace

ScriptThread* ActionInterpreter::FindTarget(ScriptThread* base, const std::string& path) {
    if (path.empty()) return base;
    ScriptObject* object = nullptr;
    ScriptThread* found = WalkTarget(base, nullptr, path, kTargetColonIsText | kTargetClipsOnly, &object);
    // A clip the running code may not script is not found.
    return MayScriptClip(found) ? found : nullptr;
}

ScriptObject* ActionInterpreter::FindTargetObject(ScriptObject* start, const std::string& path, int32_t flags) {
    if (start == nullptr || path.empty()) return nullptr;
    ScriptThread* clip = start->m_clip != nullptr ? start->m_clip->Live() : nullptr;
    ScriptObject* object = nullptr;
    ScriptThread* found = WalkTarget(clip, clip != nullptr ? nullptr : start, path, flags, &object);
    if (found != nullptr) return ClipObject(found);
    return object;
}

// The walk of a target path from a clip (or, with no clip, from an object): components by the
// path rules; a name that is no child clip is a variable of the current clip's object or of the
// current object, whose value continues the walk when it is an object (at its clip when it is a
// clip's). Ends at a clip (returned) or at an object (*object, unless only clips are asked for).
ScriptThread* ActionInterpreter::WalkTarget(ScriptThread* base, ScriptObject* startObject, const std::string& path,
                                            int32_t flags, ScriptObject** object) {
    *object = nullptr;
    if (path.empty() || path.size() > kMaxTargetPath) return nullptr;
    // Names compare by the root movie's rule; content of version 4 and below knows no _root,
    // _parent or "..", and no dots as separators.
    const ScriptPlayer* rootMovie = m_player != nullptr ? m_player->RootMovie() : nullptr;
    const bool cs = rootMovie != nullptr ? rootMovie->GetDwzVersion() >= 7 : CaseSensitive();
    const bool dwz4 = m_running && m_version <= 4;
    const int32_t version = m_running ? m_version : rootMovie != nullptr ? rootMovie->GetDwzVersion() : m_version;
    const bool colonIsText = (flags & kTargetColonIsText) != 0;
    bool dots = !dwz4;
    ScriptThread* t = base;
    ScriptObject* at = startObject;  // the current object while the walk is at no clip
    size_t i = 0;
    // At a clip, or at nothing (the root movie's rules); not while at a plain object.
    const auto atClip = [&]() { return t != nullptr || at == nullptr; };
    if (path[0] == '/' && atClip()) {
        t = RootClip(base);
        i = 1;
        dots = false;
    }
    bool first = true;
    while (i < path.size()) {
        // One component: up to a '/', or a single '.' while dots separate ("..", two dots, stays
        // in the name and ends dots as separators), or a ':' not followed by a '/'.
        size_t end = i;
        if (!colonIsText && path[end] == ':') ++i, ++end;
        while (end < path.size() && path[end] != '/') {
            if (dots && path[end] == '.') {
                if (end + 1 < path.size() && path[end + 1] == '.') {
                    dots = false;
                    end += 2;
                    continue;
                }
                break;
            }
            if (!colonIsText && path[end] == ':' && !(end + 1 < path.size() && path[end + 1] == '/')) break;
            ++end;
        }
        std::string part = path.substr(i, std::min(end - i, kMaxComponent));
        if (end < path.size() && path[end] == '/') dots = false;
        i = end + 1;
        if (part.empty()) continue;
        const int64_t level = first && atClip() ? ComponentLevel(part, cs) : -1;
        if (atClip() && !dwz4 && (part == ".." || EqualsName(part, "_parent", cs))) {
            t = ParentClip(t);
        } else if (atClip() && !dwz4 && EqualsName(part, "_root", cs)) {
            t = RootClip(t);
        } else if (first && EqualsName(part, "this", cs)) {
            // the start itself
        } else if (level >= kFirstSystemLevel && (m_context == nullptr || !m_context->IsSystemDomain())) {
            // The system's levels are the system's own content's.
            Trace("SECURITY: access to " + part + " denied");
            return nullptr;
        } else if (level >= 0) {
            t = m_player != nullptr ? m_player->FindLevel(static_cast<int32_t>(level)) : nullptr;
        } else if (version >= 6 && EqualsName(part, "_global", cs)) {
            t = nullptr;
            at = m_global;
        } else if (ScriptThread* child = t != nullptr ? ChildClip(t, part, cs) : nullptr) {
            t = child;
        } else {
            // A variable of the clip's object or of the object: it goes on only at an object.
            ScriptObject* holder = t != nullptr ? ClipObject(t) : at;
            if (holder == nullptr || !MayScriptClip(t)) return nullptr;
            const ScriptString* name = m_heap.Intern(part);
            if (FindVariable(holder, name, nullptr) == nullptr) return nullptr;
            ScriptAtom value = GetMember(ScriptAtom::FromObjectPtr(holder), name);
            if (value.IsClip()) {
                t = ResolveClip(value);
                at = nullptr;
            } else if (value.IsObject()) {
                ScriptObject* o = value.GetObject();
                ScriptThread* clip = o != m_global && o->m_clip != nullptr ? o->m_clip->Live() : nullptr;
                t = clip;
                at = clip != nullptr ? nullptr : o;
            } else {
                return nullptr;
            }
        }
        first = false;
        if (t == nullptr && at == nullptr) return nullptr;
        if (t != nullptr) at = nullptr;
    }
    if (t != nullptr) return t;
    if (!(flags & kTargetClipsOnly)) *object = at;
    return nullptr;
}

bool ActionInterpreter::ClipMember(ScriptThread* clip, const ScriptString* name, ScriptAtom* out) {
    const int32_t index = PropertyIndex(name->fold->text);
    if (index >= 0) {
        *out = GetProperty(clip, index);
        return true;
    }
    if (name->fold == m_heap.Intern("_parent")) {
        *out = ClipValue(ParentClip(clip));
        return true;
    }
    if (ScriptThread* child = ChildClip(clip, name->text, CaseSensitive())) {
        *out = ClipValue(child);
        return true;
    }
    if (SObject* button = FindNamedButton(this, clip, name->text.c_str())) {
        if (ScriptObject* object = ButtonObject(this, clip, button)) {
            *out = ScriptAtom::FromObjectPtr(object);
            return true;
        }
    }
    if (ScriptObject* video = NamedVideoObject(this, clip, name)) {
        *out = ScriptAtom::FromObjectPtr(video);
        return true;
    }
    return s_hooks.childMember != nullptr && s_hooks.childMember(this, clip, name, out);
}

// --- Properties ----------------------------------------------------------------------------------

int32_t ActionInterpreter::PropertyIndex(const std::string& name) { return CorePlayer::GetPropertyIndex(name.c_str()); }

SObject* ActionInterpreter::DisplayObjectOf(ScriptObject* object) {
    if (object->m_type == kObjectButton) return ButtonNode(this, ScriptAtom::FromObjectPtr(object));
    return s_hooks.fieldObject != nullptr ? s_hooks.fieldObject(this, object) : nullptr;
}

// A redirect may have led to a URL that carries what its asker should not learn: content that may
// not read the movie sees only the host it came from.
std::string ActionInterpreter::ShownMovieUrl(ScriptPlayer* movie) {
    SecurityContext* own = movie->hidesUrl && m_player != nullptr ? m_player->MovieSecurityContext(movie) : nullptr;
    if (own == nullptr || m_context == own ||
        SecurityContext::CheckContentAccess(m_context, own) == SecurityContext::kAccessAllowed)
        return movie->URL();
    std::string root;
    if (!GetHostRootUrl(movie->URL(), &root)) return "";
    PlayerTrace("[security] _url of a redirected movie shown as its host root %s\n", root.c_str());
    return root;
}

ScriptAtom ActionInterpreter::GetProperty(ScriptThread* clip, int32_t index) {
    SObject* o = clip != nullptr ? clip->RootObject() : nullptr;
    if (o == nullptr) return ScriptAtom::Undefined();
    return DisplayProperty(o, clip, index);
}

ScriptAtom ActionInterpreter::DisplayProperty(SObject* o, ScriptThread* clip, int32_t index) {
    // A button or a text field has no timeline: its movie and its path are its clip's.
    ScriptThread* owner = clip != nullptr ? clip : o->m_parent != nullptr ? o->m_parent->m_thread : nullptr;
    ScriptPlayer* movie = owner != nullptr ? owner->GetScriptPlayer() : nullptr;
    const DisplayList* list = o->GetDisplayList();
    const bool levelRoot = clip != nullptr && movie != nullptr && clip == movie;
    std::string path;
    switch (index) {
    case kPropCurrentFrame:
    case kPropTotalFrames:
    case kPropFramesLoaded:
        if (clip == nullptr) return ScriptAtom::Undefined();
        if (index == kPropCurrentFrame) return m_heap.FromInt(clip->CurrentFrame() + 1);
        if (index == kPropTotalFrames)
            return m_heap.FromInt(clip == movie && movie != nullptr ? movie->FrameCount() : clip->NumFrames());
        return m_heap.FromInt(clip == movie && movie != nullptr ? movie->FramesLoaded() : clip->NumFrames());
    case kPropVisible: return ScriptAtom::FromBoolean((o->m_flags & SObject::kVisible) != 0);
    case kPropTarget: {
        if (owner == nullptr) return NewString("");
        // From version 8 a clip whose _lockroot is set is the root its clips' paths start from.
        ScriptThread* parent = ParentClip(owner);
        const bool lockRoot = (movie != nullptr && movie->GetDwzVersion() >= kLockRootVersion) ||
                              (parent != nullptr && parent->GetScriptPlayer() != nullptr &&
                               parent->GetScriptPlayer()->GetDwzVersion() >= kLockRootVersion);
        if (m_player != nullptr) m_player->GetTargetPath(&path, owner, '/', lockRoot);
        if (clip == nullptr) path += (path == "/" ? "" : "/") + std::string(o->m_name != nullptr ? o->m_name : "");
        return NewString(path);
    }
    case kPropName: return NewString(o->m_name != nullptr ? o->m_name : "");
    case kPropDropTarget: return NewString(m_player != nullptr ? m_player->DropTargetText(o) : "");
    case kPropURL: return NewString(movie != nullptr ? ShownMovieUrl(movie) : "");
    case kPropHighQuality:
        // Only the high level reports: 2 in its best form, 1 otherwise.
        return m_heap.FromInt(m_player == nullptr                             ? 1
                              : m_player->quality != CorePlayer::kQualityHigh ? 0
                              : m_player->best                                ? 2
                                                                              : 1);
    case kPropFocusRect: {
        const bool stageWide = list == nullptr || list->focusRectEnabled;
        if (m_version < kFocusRectBooleanVersion) return m_heap.FromInt(stageWide ? 1 : 0);
        if (levelRoot) return ScriptAtom::FromBoolean(stageWide);
        if (o->m_focusRect == SObject::kFocusRectInherit) return ScriptAtom::Null();
        return ScriptAtom::FromBoolean(o->m_focusRect == SObject::kFocusRectOn);
    }
    case kPropSoundBufTime: return m_heap.FromInt(m_player != nullptr ? m_player->soundBufferTime : 5);
    case kPropQuality: return NewString(m_player != nullptr ? m_player->GetQualityName() : "HIGH");
    case kPropX:
    case kPropY:
    case kPropXScale:
    case kPropYScale:
    case kPropAlpha:
    case kPropWidth:
    case kPropHeight:
    case kPropRotation:
    case kPropXMouse:
    case kPropYMouse:
        if (m_player != nullptr) return NewNumber(m_player->GetNumericProperty(o, index));
        return NewNumber(0);
    default: return ScriptAtom::Undefined();
    }
}

void ActionInterpreter::SetProperty(ScriptThread* clip, int32_t index, ScriptAtom value) {
    SObject* o = clip != nullptr ? clip->RootObject() : nullptr;
    if (o == nullptr) return;
    SetDisplayProperty(o, clip, index, value);
}

void ActionInterpreter::SetDisplayProperty(SObject* o, ScriptThread* clip, int32_t index, ScriptAtom value) {
    if (m_player != nullptr && m_player->SystemClipRefuses(clip)) return;
    // Objects give their number, except to the properties that take texts or truth values.
    const bool takesText = index == kPropName || index == kPropQuality;
    if (value.IsObject() && !takesText && index != kPropFocusRect && index != kPropTarget && index != kPropDropTarget &&
        index != kPropURL)
        value = NewNumber(ToNumber(value));
    switch (index) {
    case kPropTarget:
    case kPropDropTarget:
    case kPropURL: return;  // read-only
    case kPropName: {
        // A button's or a field's script object finds it by its name: it keeps the name.
        if (clip == nullptr) return;
        std::string name = ToString(value);
        if (o->m_name != nullptr && name == o->m_name) return;
        delete[] o->m_name;
        o->m_name = new char[name.size() + 1];
        std::memcpy(o->m_name, name.c_str(), name.size() + 1);
        RenamePaths(clip);
        return;
    }
    case kPropQuality:
        if (m_player != nullptr) m_player->SetQuality(ToStringChecked(value).c_str());
        return;
    case kPropFocusRect: {
        ScriptPlayer* movie = clip != nullptr ? clip->GetScriptPlayer() : nullptr;
        const bool levelRoot = movie != nullptr && clip == movie;
        if (m_version >= kFocusRectBooleanVersion && !levelRoot) {
            o->m_focusRect = value.IsNull() || value.IsUndefined() ? SObject::kFocusRectInherit
                             : ToBoolean(value)                    ? SObject::kFocusRectOn
                                                                   : SObject::kFocusRectOff;
            if (DisplayList* list = o->GetDisplayList()) list->RefreshFocusRect();
            return;
        }
        break;
    }
    default: break;
    }
    // The player's sound buffer is the root movie's: only content that may reach it sets it.
    if (index == kPropSoundBufTime && m_player != nullptr &&
        !SecurityContext::CanAccessRootMovie(m_context, m_player->GetRootSecurityContext())) {
        return;
    }
    // Visibility follows the value's truth, as every other condition does.
    if (index == kPropVisible) value = ScriptAtom::FromInlineInt(ToBoolean(value) ? 1 : 0);
    const double number = ToNumber(value);
    // A number that is no number changes nothing.
    if (std::isnan(number) || (clip != nullptr && clip->GetScriptPlayer() == nullptr)) return;
    if (m_player != nullptr) m_player->SetDisplayProperty(o, index, number);
}

// A renamed clip's path, and those of the clips inside it, are made again from the tree.
void ActionInterpreter::RenamePaths(ScriptThread* clip) {
    if (m_player == nullptr) return;
    SObject* renamed = clip->RootObject();
    for (auto& [handle, object] : m_clips) {
        ScriptThread* t = handle->thread;
        SObject* shown = t != nullptr ? t->RootObject() : nullptr;
        if (shown == nullptr || (shown != renamed && !shown->HasAncestor(renamed))) continue;
        std::string path;
        if (m_player->GetTargetPath(&path, t, '.', false)) object->m_clip->SetPath(path);
    }
}

// --- Targets and clips ---------------------------------------------------------------------------

void ActionInterpreter::SetTarget(Frame& f, const std::string& path) {
    ScriptThread* record = RecordThread();
    if (path.empty()) {
        f.targetSet = false;
        f.target = nullptr;
        if (f.timelineSlot >= 0 && record != nullptr)
            f.scope = ScriptScopeEntry::Replace(f.scope, f.timelineSlot + 1, ClipObject(record));
        return;
    }
    // Resolved from the record's own timeline, never from the previous choice.
    ScriptThread* t = FindTarget(record, path);
    f.targetSet = true;
    f.target = t != nullptr ? ClipObject(t)->m_clip : nullptr;
    if (t != nullptr && f.timelineSlot >= 0)
        f.scope = ScriptScopeEntry::Replace(f.scope, f.timelineSlot + 1, ClipObject(t));
}

void ActionInterpreter::GotoFrameAt(Frame& f, ScriptAtom frameRef, int32_t bias, bool play) {
    ScriptThread* t = CurrentTarget(f);
    if (t == nullptr) return;
    int32_t frame = -1;
    auto fromNumber = [&](double n) {
        return std::isfinite(n) && n >= 1 && n <= 65536 ? static_cast<int32_t>(n) - 1 + bias : -1;
    };
    if (frameRef.IsNumber()) {
        frame = fromNumber(std::trunc(frameRef.GetNumber()));
    } else {
        // "label", "number", or a target path and a frame joined by ':'.
        std::string text = ToString(frameRef);
        const size_t colon = text.rfind(':');
        if (colon != std::string::npos) {
            if (colon > 0) t = FindTarget(t, text.substr(0, colon));
            text = text.substr(colon + 1);
        }
        if (t == nullptr) return;
        frame = t->FindLabel(text.c_str(), 0, CaseSensitive());
        if (frame < 0) frame = fromNumber(std::trunc(ToNumber(NewString(text))));
    }
    if (frame >= 0) t->GotoFrame(frame);
    if (play)
        t->Play();
    else
        t->StopPlay();
}

void ActionInterpreter::RemoveSprite(ScriptThread* clip) {
    if (clip == nullptr || m_player == nullptr || clip->RootObject() == nullptr) return;
    // Only clips script made: timeline clips and the root stay.
    const int32_t depth = clip->RootObject()->m_depth;
    const int32_t end = m_version >= kWideDepthVersion ? kScriptDepthEndFrom9 : kScriptDepthEnd;
    if (depth < kFirstScriptDepth || depth >= end) return;
    m_player->RemoveMovieClip(clip);
}

// --- URL actions ---------------------------------------------------------------------------------

bool ActionInterpreter::MayReplaceLevel(int32_t level) const {
    if (level < 0) return true;
    // The movie in the level answers, else the content of level 0 given from outside.
    ScriptThread* movie = m_player != nullptr ? m_player->FindLevel(level) : nullptr;
    SecurityContext* own = ContextOfClip(movie);
    const SecurityContext* target = own != nullptr ? own : m_levelContext;
    if (target == nullptr || m_context == nullptr || target == m_context) return true;
    // Contexts of the player's table answer by their domains and grants.
    if (m_context->exactDomain != nullptr && target->exactDomain != nullptr)
        return SecurityContext::CanAccess(m_context, target);
    return CorePlayer::SameDomain(m_context->GetURL(), target->GetURL(), m_context->UsesExactDomainRules());
}

void ActionInterpreter::PrintTarget(Frame& f, const std::string& url, std::string* target) {
    if (!StartsWithNoCase(url, "print:") && !StartsWithNoCase(url, "printasbitmap:")) return;
    ScriptThread* clip = FindTarget(CurrentTarget(f), *target);
    if (clip != nullptr && m_player != nullptr) m_player->GetTargetPath(target, clip, '/', false);
}

std::string ActionInterpreter::EncodeVariables(ScriptThread* clip) {
    ScriptObject* object = clip != nullptr ? ClipObject(clip) : m_root;
    const int32_t version =
        clip != nullptr && clip->GetScriptPlayer() != nullptr ? clip->GetScriptPlayer()->GetDwzVersion() : m_version;
    ZorvelString out;
    bool first = true;
    for (uint32_t i = 0; i < object->UsedSlots(); ++i) {
        const ScriptVariable* v = object->LiveSlot(i);
        if (v == nullptr || v->IsProto() || (v->Value().IsObject() && v->Value().GetObject()->m_isFunction)) continue;
        // Copied: a conversion may run script that changes the variables.
        const ScriptAtom value = v->Value();
        if (!first) out.AppendFormat("&");
        first = false;
        out.AppendEscaped(v->Name()->text.c_str(), version, true, false);
        out.AppendFormat("=");
        out.AppendEscaped(ToString(value).c_str(), version, true, false);
    }
    return out.c_str();
}

void ActionInterpreter::NoteRequestOrigin(Frame& f, URLRequest* request) {
    request->userInitiated = m_player->IsUserActionAllowed();
    ScriptThread* timeline = CurrentTarget(f) != nullptr ? CurrentTarget(f) : RecordThread();
    if (timeline == nullptr) return;
    request->requestingThread = std::shared_ptr<void>(
        timeline->GetHandle(), [](void* handle) { static_cast<ScriptThreadHandle*>(handle)->Release(); });
}

void ActionInterpreter::GetURL(Frame& f, const std::string& url, const std::string& target) {
    if (m_player == nullptr) return;
    if (const int32_t level = CorePlayer::LevelNumberOfTarget(target.c_str()); level >= 0 && !MayReplaceLevel(level))
        return;
    URLRequest* request = new URLRequest;
    request->url = url;
    request->hasTarget = true;
    request->target = target;
    PrintTarget(f, url, &request->target);
    NoteRequestOrigin(f, request);
    request->requestorContext = m_context;
    if (m_context != nullptr && m_context->GetSandboxType() == SecurityContext::kLocalWithFile &&
        !SplitLocalFileURL(&request->url)) {
        request->Release();
        return;
    }
    m_player->QueueURLRequest(request);
}

bool ActionInterpreter::MakeLoadTarget(Frame& f, std::string* target, uint8_t* flags) {
    if (target->empty()) return true;
    ScriptThread* base = CurrentTarget(f);
    ScriptThread* clip = FindTarget(base, *target);
    if (ParseLevelNumber(*target, CaseSensitive()) >= 0) {
        *flags &= static_cast<uint8_t>(~kLoadTarget);
        return true;
    }
    // "/" names the level of the base clip (level 0 when that is not above 0), unless the base is
    // content of version 8 or later loaded into a clip's place: then it is that content's root.
    ScriptPlayer* movie = base != nullptr ? base->GetScriptPlayer() : nullptr;
    const bool loadedIntoClip = movie != nullptr && m_player != nullptr && movie->RootObject() != nullptr &&
                                movie->RootObject()->m_parent != nullptr && m_player->LevelOfMovie(movie) < 0;
    if (*target == "/" && !(loadedIntoClip && movie->GetDwzVersion() >= kLockRootVersion)) {
        *flags &= static_cast<uint8_t>(~kLoadTarget);
        const int32_t level = clip != nullptr && m_player != nullptr ? m_player->LevelOfMovie(clip) : -1;
        if (level > 0)
            m_player->GetTargetPath(target, clip, '/', false);
        else
            *target = "_level0";
        return true;
    }
    if (clip == nullptr || m_player == nullptr) return false;
    m_player->GetTargetPath(target, clip, '/', false);
    if (*target == "/") *target = "_level0";
    if (ParseLevelNumber(*target, CaseSensitive()) >= 0) *flags &= static_cast<uint8_t>(~kLoadTarget);
    return true;
}

void ActionInterpreter::GetURL2(Frame& f, uint8_t flags, std::string url, std::string target) {
    if (m_player == nullptr) return;
    URLRequest* request = new URLRequest;
    request->url = std::move(url);
    request->hasTarget = true;
    request->target = std::move(target);
    PrintTarget(f, request->url, &request->target);
    NoteRequestOrigin(f, request);
    uint8_t stored = flags;
    auto refuse = [&]() { request->Release(); };
    if (flags & kLoadTarget) {
        if (!MakeLoadTarget(f, &request->target, &stored) ||
            !MayReplaceLevel(CorePlayer::LevelNumberOfTarget(request->target.c_str())))
            return refuse();
    }
    request->flags = stored;
    const bool localWithFile = m_context != nullptr && m_context->GetSandboxType() == SecurityContext::kLocalWithFile;
    const uint8_t method = flags & kMethodMask;
    if (method == kMethodGet && !localWithFile) {
        const std::string query = EncodeVariables(CurrentTarget(f));
        if (!query.empty()) {
            std::string& u = request->url;
            const size_t host = u.find("://");
            if (host != std::string::npos && u.find('/', host + 3) == std::string::npos) u += '/';
            u += u.find('?') == std::string::npos ? '?' : '&';
            u += query;
        }
    } else if (method == kMethodPost && !localWithFile) {
        request->postData = EncodeVariables(CurrentTarget(f));
    }
    if (!(stored & kLoadTarget) && localWithFile && !SplitLocalFileURL(&request->url)) return refuse();
    if (StartsWithNoCase(request->url, "mailto:")) request->postData.clear();
    if ((stored & kLoadVariables) && FindTarget(CurrentTarget(f), request->target) == nullptr &&
        ParseLevelNumber(request->target, CaseSensitive()) < 0)
        return refuse();
    if (const int32_t level = CorePlayer::LevelNumberOfTarget(request->target.c_str());
        level >= 0 && !MayReplaceLevel(level))
        return refuse();
    request->requestorContext = m_context;
    m_player->QueueURLRequest(request);
}

SecurityContext* ActionInterpreter::TargetContextOf(const std::string& target) {
    const int32_t level = CorePlayer::LevelNumberOfTarget(target.c_str());
    ScriptThread* clip = level < 0             ? FindTarget(RootClip(nullptr), target)
                         : m_player != nullptr ? m_player->FindLevel(level)
                                               : nullptr;
    // Content of its own URL answers for itself.
    if (SecurityContext* own = ContextOfClip(clip)) return own;
    if (level >= 0) return m_levelContext != nullptr ? m_levelContext : m_context;
    return clip != nullptr ? m_context : nullptr;
}

bool ActionInterpreter::CallByName(const std::string& name, const char* argument, ScriptThread* timeline) {
    if (m_scriptStop || m_aborted || name.empty()) return false;
    ScriptThread* from = timeline != nullptr ? timeline : RootClip(nullptr);
    ScriptAtom self = from != nullptr ? ClipAtom(from) : ScriptAtom::FromObjectPtr(m_root);
    ScriptAtom arg = NewString(argument != nullptr ? argument : "");
    // The name is a variable path from the timeline ("f", "inner.f", "/a:f").
    ScriptAtom function;
    if (from == nullptr || !GetVariableAt(from, name, &function)) function = GetMember(self, m_heap.Intern(name));
    return RunCallback(function, self, &arg, argument != nullptr ? 1 : 0);
}

bool ActionInterpreter::CallCollecting(ScriptAtom function, ScriptAtom thisAtom, ScriptAtom* args, int32_t argc,
                                       ScriptAtom* result) {
    const bool outerCollectable = std::exchange(m_collectable, true);
    m_callFromAction = true;
    const bool done = Call(function, thisAtom, args, argc, result);
    m_callFromAction = false;
    m_collectable = outerCollectable;
    return done;
}

bool ActionInterpreter::RunCallback(ScriptAtom function, ScriptAtom thisAtom, ScriptAtom* args, int32_t argc,
                                    ScriptAtom* out, bool callerKeepsValues) {
    if (!function.IsObject() || !function.GetObject()->m_isFunction || m_scriptStop || m_aborted) return false;
    ScriptAtom ignored;
    ScriptAtom& result = out != nullptr ? *out : ignored;
    if (m_running) {
        Call(function, thisAtom, args, argc, &result);
        return true;
    }
    // An outermost run of its own: the time-out counts from here, the root is the timeline.
    ScriptThread* root = RootClip(nullptr);
    std::optional<EnterSecurityContext> enter;
    EnterRunningContext(&enter);
    m_running = true;
    m_recordThread = root != nullptr ? root->GetHandle() : nullptr;
    m_startMs = ClockMs();
    m_actionCounter = 0;
    if (callerKeepsValues)
        Call(function, thisAtom, args, argc, &result);
    else
        CallCollecting(function, thisAtom, args, argc, &result);
    if (m_recordThread != nullptr) m_recordThread->Release();
    m_recordThread = nullptr;
    m_running = false;
    if (m_scriptStop) m_stack.clear();
    PruneClips();
    return true;
}
