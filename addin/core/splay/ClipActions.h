#pragma once

#include <cstdint>

class SObject;
class ScriptPlayer;
class ScriptThread;

// One clip-actions field of a placement: the event records after its all-events mask.
struct ClipActionRecord {
    const uint8_t* data = nullptr;    // the movie data holding the field
    const uint8_t* events = nullptr;  // the first event record
    int32_t length = 0;               // bytes from events to the end of the field
    uint32_t allEvents = 0;
    int32_t offset = 0;  // position of the event records in the movie data
    ClipActionRecord* next = nullptr;
};

// The clip actions of a movie clip's timeline: event-bound action blocks of the legacy engine.
// Run hands each block whose event mask matches to the movie's action entry.
class ClipActions {
public:
    static constexpr uint32_t kEventKeyPress = 0x20000;
    static constexpr uint32_t kEventInitialize = 0x200;
    static constexpr uint32_t kButtonEvents = 0x1FC00;  // press to drag out: a clip with them acts as a button
    static constexpr int32_t kWideMaskVersion = 6;      // masks are 32-bit from this version on, 16-bit before

    ClipActions() = default;
    ~ClipActions();
    ClipActions(const ClipActions&) = delete;
    ClipActions& operator=(const ClipActions&) = delete;

    void SetOwner(SObject* owner) { m_owner = owner; }
    SObject* Owner() const { return m_owner; }
    void Clear() { m_owner = nullptr; }

    // Takes the field data[offset, offset + length) of the movie's data; false when its mask cannot
    // be read or there is no owner.
    bool Attach(const uint8_t* data, int32_t length, int32_t offset, int32_t dwzVersion);
    // Every record of the other actions, in their order (for a duplicated clip).
    void CopyFrom(const ClipActions& other);
    // Runs, through thread's movie, the blocks for the event bits (a key press only with its key
    // code); true when any ran. A damaged record aborts the player and ends that record. The flag
    // will choose the action list the blocks are queued on; until there are lists they run at once.
    bool Run(ScriptThread* thread, uint32_t eventBits, int32_t keyCode, int32_t flag);
    uint32_t AllEvents() const;
    int32_t DwzVersion() const { return m_dwzVersion; }

private:
    bool Push(const ClipActionRecord& record);

    ClipActionRecord* m_head = nullptr;
    ClipActionRecord* m_tail = nullptr;
    SObject* m_owner = nullptr;
    ClipActionRecord m_record;
    bool m_recordUsed = false;
    int32_t m_dwzVersion = 0;
};

// The clip events: the bit index (0-21) of a single-bit value, -1 (with an assertion line) for
// any other value.
int32_t ClipEventIndex(uint32_t bit);
// The clip event a script handler name stands for ("onLoad" ... "onDragOut", "onConstruct"), as a
// bit index; -1 for other names, the loader's and text fields' handlers among them.
int32_t ClipEventForHandlerName(const char* name);
// Whether the bit is one of the clip's own events (load, enter frame, unload, data, initialize,
// construct) and in the mask; the mouse, key and button events give false, a value outside the
// 22 event bits true (with an assertion line).
bool ClipEventInMask(uint32_t mask, uint32_t bit);
inline void AddClipEvent(uint32_t* mask, uint32_t bit) { *mask |= bit; }
