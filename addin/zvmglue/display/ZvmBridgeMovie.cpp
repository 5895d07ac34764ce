// ZVM1Movie's natives: interop is never available, and the calls it would make do nothing. And
// what a loader needs to show a legacy movie: telling one from its first bytes, making its
// display object (also for the display list's root of the movie).
#include "zvmglue/display/ZvmBridgeMovie.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "core/sdisplay/DisplaySetters.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "vm/core/Exception.h"
#include "vm/core/Traits.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglueNatives.h"

ZVM1MovieClass::ZVM1MovieClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ZVM1MovieClass::create(VTable* cvtable) { return createNative<ZVM1MovieClass>(cvtable); }
ZvmObject* ZVM1MovieClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ZVM1MovieObject>(cls); }

ZVM1MovieObject::ZVM1MovieObject(VTable* vtable, ZvmObject* delegate) : DisplayObject(vtable, delegate) {
    m_nextMovie = nullptr;
    m_previousMovie = nullptr;
    m_listed = false;
    PlayerCoreOf(core())->LinkLegacyMovieObject(this);
}

ZVM1MovieObject::~ZVM1MovieObject() {
    // Left on its parent, the node would be drawn and hit without an object behind it.
    if (node() != nullptr && node()->m_parent != nullptr) UnloadAndRemove();
    if (m_listed) PlayerCoreOf(core())->UnlinkLegacyMovieObject(this);
}

bool ZVM1MovieObject::UnloadAndRemove() {
    SObject* movie = node();
    if (movie == nullptr || movie->m_parent == nullptr || (GlueFlags() & kUnloadRemoved) != 0) return false;
    SetGlueFlag(kUnloadRemoved, true);
    SObject* parent = movie->m_parent;
    SObject** link = &parent->m_bottomChild;
    while (*link != nullptr && *link != movie) link = &(*link)->m_above;
    if (*link != movie) {
        SetGlueFlag(kUnloadRemoved, false);
        return false;
    }
    DisplayList* list = parent->GetOwningDisplayList();
    if (list != nullptr) list->InvalidateRect(movie->m_devBounds);
    *link = movie->m_above;
    movie->m_above = nullptr;
    movie->m_parent = nullptr;
    parent->Modify(SObject::kChangedDrawing);
    // The list's focus and hit records name nothing of the movie any more.
    movie->LeaveDisplayList(list);
    return true;
}

namespace zvmglue {

bool ZVM1Movie_getInteropAvailable(ZvmCore*, ScriptObject*) { return false; }
ThunkAtom ZVM1Movie__callAS2(ZvmCore*, ScriptObject*, ThunkAtom, ThunkAtom) { return kUndefinedAtom; }
void ZVM1Movie__setCallAS3(ZvmCore*, ScriptObject*, ThunkAtom) {}

namespace {

// The movie after its 8-byte header, inflated for a compressed one, cut at the declared length
// and at kLegacyScanBytes. False when the bytes are no movie or its stream is damaged.
bool MovieBody(const uint8_t* bytes, size_t length, std::vector<uint8_t>* body) {
    const auto header = static_cast<size_t>(kDwzHeaderBodyOffset);
    if (bytes == nullptr || length < header) return false;
    const bool plain = std::equal(kDwzSignaturePlain, kDwzSignaturePlain + 3, bytes);
    const bool compressed = std::equal(kDwzSignatureZlib, kDwzSignatureZlib + 3, bytes);
    if (!plain && !compressed) return false;
    const uint32_t declared = static_cast<uint32_t>(bytes[kDwzLengthOffset]) |
                              (static_cast<uint32_t>(bytes[kDwzLengthOffset + 1]) << 8) |
                              (static_cast<uint32_t>(bytes[kDwzLengthOffset + 2]) << 16) |
                              (static_cast<uint32_t>(bytes[kDwzLengthOffset + 3]) << 24);
    if (declared < static_cast<uint32_t>(kDwzMinHeaderLength)) return false;
    size_t wanted = declared - header;
    if (wanted > kLegacyScanBytes) wanted = kLegacyScanBytes;
    if (plain) {
        const size_t present = length - header < wanted ? length - header : wanted;
        body->assign(bytes + header, bytes + header + present);
        return true;
    }
    body->resize(wanted);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(bytes + header);
    z.avail_in = static_cast<uInt>(length - header > UINT32_MAX ? UINT32_MAX : length - header);
    z.next_out = body->data();
    z.avail_out = static_cast<uInt>(wanted);
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    const size_t produced = wanted - z.avail_out;
    inflateEnd(&z);
    // A stream cut short or longer than the part read is fine: only its start is needed.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
    body->resize(produced);
    return true;
}

}  // namespace

bool IsLegacyMovie(const uint8_t* bytes, size_t length) {
    std::vector<uint8_t> body;
    if (!MovieBody(bytes, length, &body) || body.empty()) return false;
    const size_t n = body.size();
    // The frame rectangle: 5 bits of field width, then four fields; the rate and the frame count.
    const size_t bits = 5 + 4 * static_cast<size_t>(body[0] >> 3);
    size_t pos = (bits + 7) / 8 + 4;
    const auto word = [&](size_t at) { return static_cast<uint32_t>(body[at] | (body[at + 1] << 8)); };
    while (pos + 2 <= n) {
        const uint32_t head = word(pos);
        pos += 2;
        const uint32_t code = head >> 6;
        size_t size = head & 0x3F;
        if (size == 0x3F) {
            if (pos + 4 > n) break;
            size = word(pos) | (word(pos + 2) << 16);
            pos += 4;
        }
        if (code == kTagFileAttributes) {
            if (size < 4 || pos + 4 > n) return true;
            return ((word(pos) | (word(pos + 2) << 16)) & kDwzAttrScriptVM) == 0;
        }
        if (code == kTagShowFrame || code == kTagEnd || size > n - pos) break;
        pos += size;
    }
    // No attributes in what was read: the movie predates them.
    return true;
}

bool IsZvm1Movie(PlayerZvmCore* host, ZvmObject* object) {
    ClassClosure* cls = host != nullptr ? host->GetPlayerClass(kZVM1MovieClassId) : nullptr;
    return cls != nullptr && object != nullptr && object->traits() != nullptr &&
           object->traits()->subtypeof(cls->itraits());
}

DisplayObject* NewZvm1Movie(PlayerZvmCore* host) {
    ClassClosure* cls = host != nullptr ? host->GetPlayerClass(kZVM1MovieClassId) : nullptr;
    if (cls == nullptr) return nullptr;
    ZvmObject* made = nullptr;
    Exception* error = nullptr;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            Atom none[1] = {kNullAtom};
            const Atom object = cls->constructWithFactory(&ZVM1MovieClass::createInstanceProc, 0, none);
            if (atomKind(object) == kObjectType && !atomIsNull(object)) made = static_cast<ZvmObject*>(atomPtr(object));
        },
        [&](Exception* exception) { error = exception; });
    if (error != nullptr) host->throwException(error);
    return made != nullptr ? DisplayObject::FromObject(made) : nullptr;
}

namespace {

// A ZVM1Movie bound to the root, made in the toplevel's host; a script error its construction
// raises is reported as uncaught and gives none.
void* MakeLegacyMovieObject(SObject* root, PlayerToplevel* toplevel) {
    if (toplevel == nullptr) return nullptr;
    PlayerZvmCore* host = PlayerCoreOf(toplevel->core());
    ClassClosure* cls = host->GetPlayerClass(kZVM1MovieClassId);
    if (cls == nullptr) return nullptr;
    static thread_local ZvmObject* made;
    made = nullptr;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            host->SetBindingNode(root, true);
            Atom none[1] = {kNullAtom};
            const Atom object = cls->constructWithFactory(&ZVM1MovieClass::createInstanceProc, 0, none);
            host->SetBindingNode(nullptr, false);
            if (atomKind(object) == kObjectType && !atomIsNull(object)) made = static_cast<ZvmObject*>(atomPtr(object));
        },
        [&](Exception* exception) {
            host->SetBindingNode(nullptr, false);
            host->ReportUncaughtError(exception, toplevel);
        });
    DisplayObject* display = made != nullptr ? DisplayObject::FromObject(made) : nullptr;
    return display != nullptr && display->node() == root ? display : nullptr;
}

}  // namespace

void InstallLegacyMovieObjects() { DisplaySetters::s_hooks.makeLegacyMovieObject = MakeLegacyMovieObject; }

}  // namespace zvmglue
