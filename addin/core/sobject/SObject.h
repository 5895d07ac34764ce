#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/splay/ColorTransformRecord.h"

class CorePlayer;
class DisplayList;
class ScriptThread;
struct SCharacter;

// A node of the display-object tree. Children are kept bottom first in depth order, each linked
// to the one above it.
class SObject {
public:
    // The flag word.
    static constexpr uint32_t kDrawnThisPass = 0x8;
    static constexpr uint32_t kVisible = 0x10;
    static constexpr uint32_t kEndsButtonModeWalk = 0x80;
    static constexpr uint32_t kIsMask = 0x200;
    static constexpr uint32_t kWeakScriptObject = 1u << 25;
    static constexpr uint32_t kMovieRunsInVM = 1u << 31;

    // Change flags (Modify): what changed in this object, and that something below it changed.
    static constexpr uint32_t kChangedDrawing = 0x1;
    static constexpr uint32_t kChangedMaskLinks = 0x20000001;
    static constexpr uint32_t kChangedBelow = 0x2;

    static constexpr int32_t kVersionWithoutMovie = 39;

    SObject(CorePlayer* player, DisplayList* display);
    ~SObject();  // destroys the children with it
    SObject(const SObject&) = delete;
    SObject& operator=(const SObject&) = delete;

    // ORs the flags into the object and marks every ancestor as changed below.
    void Modify(uint32_t flags);
    void ClearChanges() { m_changes = 0; }

    int32_t GetDwzVersion() const;
    DisplayList* GetDisplayList() const { return m_display; }
    CorePlayer* GetCorePlayer() const { return m_player; }

    SObject* FindChild(int32_t depth) const;
    // Bounds of the character and the children in the parent's space (through the matrix), or
    // in the object's own space when local is set; empty when there is nothing.
    void CalcBounds(SRECT* out, bool local) const;

    SObject* m_parent = nullptr;
    SObject* m_above = nullptr;
    SObject* m_bottomChild = nullptr;
    SCharacter* m_character = nullptr;
    int32_t m_type = 0;  // the character's type when placed
    int32_t m_depth = 0;
    uint32_t m_flags = kVisible;
    uint32_t m_changes = 0;
    GeomMatrix m_matrix;
    ColorTransformRecord m_cxform;
    int32_t m_ratio = 0;
    int32_t m_clipDepth = 0;
    char* m_name = nullptr;
    ScriptThread* m_thread = nullptr;
    SRECT m_devBounds;

private:
    CorePlayer* m_player;
    DisplayList* m_display;
};
