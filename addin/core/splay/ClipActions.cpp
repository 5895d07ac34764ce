#include "core/splay/ClipActions.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"

#include <cstring>

ClipActions::~ClipActions() {
    for (ClipActionRecord* r = m_head; r != nullptr;) {
        ClipActionRecord* next = r->next;
        if (r != &m_record) delete r;
        r = next;
    }
}

bool ClipActions::Push(const ClipActionRecord& record) {
    ClipActionRecord* r = m_recordUsed ? new ClipActionRecord : &m_record;
    m_recordUsed = true;
    *r = record;
    r->next = m_head;
    m_head = r;
    if (m_tail == nullptr) m_tail = r;
    return true;
}

bool ClipActions::Attach(const uint8_t* data, int32_t length, int32_t offset, int32_t dwzVersion) {
    if (m_owner == nullptr || data == nullptr) return false;
    m_dwzVersion = dwzVersion;
    SParser p;
    p.Attach(data, offset, length);
    uint32_t mask = dwzVersion < kWideMaskVersion ? p.GetWord() : p.GetDWord();
    if (p.Failed()) return false;
    int32_t read = p.Pos() - offset;
    ClipActionRecord record;
    record.data = data;
    record.events = data + p.Pos();
    record.length = length - read;
    record.offset = offset + read;
    record.allEvents = mask;
    return Push(record);
}

void ClipActions::CopyFrom(const ClipActions& other) {
    m_dwzVersion = other.m_dwzVersion;
    // The chain is kept newest first; pushing the other's oldest first keeps its order.
    int32_t n = 0;
    for (ClipActionRecord* r = other.m_head; r != nullptr; r = r->next) ++n;
    for (int32_t i = n - 1; i >= 0; --i) {
        ClipActionRecord* r = other.m_head;
        for (int32_t k = 0; k < i; ++k) r = r->next;
        Push(*r);
    }
}

uint32_t ClipActions::AllEvents() const {
    uint32_t all = 0;
    for (ClipActionRecord* r = m_head; r != nullptr; r = r->next) all |= r->allEvents;
    return all;
}

bool ClipActions::Run(ScriptThread* thread, uint32_t eventBits, int32_t keyCode, int32_t /*flag*/) {
    ScriptPlayer* movie = thread != nullptr ? thread->GetScriptPlayer() : nullptr;
    if (movie == nullptr) return false;
    CorePlayer* player = thread->GetCorePlayer();
    bool wide = m_dwzVersion >= kWideMaskVersion;
    bool ran = false;
    for (ClipActionRecord* r = m_head; r != nullptr; r = r->next) {
        if (!(r->allEvents & eventBits)) continue;
        SParser p;
        p.Attach(r->events, 0, r->length);
        uint32_t mask = wide ? p.GetDWord() : p.GetWord();
        while (mask != 0 && !p.Failed()) {
            int32_t size = static_cast<int32_t>(p.GetDWord());
            if (size < 0 || p.Failed() || size > r->length - p.Pos()) {
                if (player != nullptr) player->Abort();
                break;
            }
            int32_t end = p.Pos() + size;
            if (mask & kEventKeyPress) {
                int32_t key = p.GetByte();
                if (p.Failed() || size < 1) {
                    if (player != nullptr) player->Abort();
                    break;
                }
                if (eventBits == kEventKeyPress && key != keyCode) mask = 0;
            }
            if (mask & eventBits) {
                movie->RunActions(thread, r->events + p.Pos(), end - p.Pos());
                ran = true;
            }
            p.SetPos(end);
            mask = wide ? p.GetDWord() : p.GetWord();
        }
    }
    return ran;
}

namespace {

constexpr int32_t kEventBitCount = 22;
constexpr uint32_t kClipOwnEvents = 0x40307;
constexpr uint32_t kAllEventBits = (1u << kEventBitCount) - 1;
constexpr int32_t kConstructIndex = 18;
// The player's handler names by position: the clip events 0-16 and 18 (17, the key press, has
// none), then the handlers of text fields and loaders, which name no clip event.
constexpr const char* kHandlerNames[] = {
    "onLoad",           "onEnterFrame", "onUnload",   "onMouseMove",  "onMouseDown",    "onMouseUp",
    "onKeyDown",        "onKeyUp",      "onData",     "onInitialize", "onPress",        "onRelease",
    "onReleaseOutside", "onRollOver",   "onRollOut",  "onDragOver",   "onDragOut",      "",
    "onConstruct",      "onChanged",    "onScroller", "onLoadStart",  "onLoadComplete", "onLoadError",
    "onLoadProgress",   "onLoadInit"};

}  // namespace

int32_t ClipEventIndex(uint32_t bit) {
    if (bit == 0 || (bit & (bit - 1)) != 0 || (bit & ~kAllEventBits) != 0) {
        ZORVEL_ASSERT_FAILED();
        return -1;
    }
    return __builtin_ctz(bit);
}

int32_t ClipEventForHandlerName(const char* name) {
    if (name == nullptr || *name == 0) return -1;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kHandlerNames)); ++i)
        if (std::strcmp(kHandlerNames[i], name) == 0) return i <= 16 || i == kConstructIndex ? i : -1;
    return -1;
}

bool ClipEventInMask(uint32_t mask, uint32_t bit) {
    if ((bit & ~kAllEventBits) != 0 || bit == 0) {
        ZORVEL_ASSERT_FAILED();
        return true;
    }
    if (bit & kClipOwnEvents) return (mask & bit) != 0;
    return false;
}
