#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/GeomMatrix.h"

class DisplayList;
class SObject;

// Read access to the static text of one clip as one character sequence: its characters, search,
// hit tests by position, and a per-character selection drawn in the selection colour. The
// snapshot holds neither the clip nor its texts: it keeps the path from its root down to the
// clip (depths, or instance names) and finds them again on every call, so that it outlives a
// clip that moves and does nothing once the clip is gone.
//
// Ranges name their last character (inclusive).
class TextSnapshot {
public:
    static constexpr int32_t kMaxPath = 32;
    static constexpr int32_t kNotFound = -1;

    struct Entry {
        int32_t chars = 0;
        int32_t depth = 0;
        int32_t tabIndex = -1;
        // By-name snapshots find a text by its instance name; one without a name by its depth.
        bool named = false;
        std::string name;
    };
    // One glyph of a range, for the run information of script.
    struct GlyphRun {
        int32_t index = 0;  // in the snapshot
        bool selected = false;
        std::string font;  // the font's name
        uint32_t argb = 0;
        double height = 0;       // pixels
        GeomMatrix matrix;       // glyph outline units to the clip's space
        double corners[8] = {};  // the glyph's advance box in the clip's space (pixels): x0 y0 ... x3 y3
    };

    // The snapshot of the clip's texts, its path taken from root (the display list's root when
    // null) by instance names (byName) or depths; null when the clip does not qualify, is not
    // below root or lies more than kMaxPath steps below it.
    static std::unique_ptr<TextSnapshot> Create(SObject* clip, bool byName, SObject* root = nullptr);
    // The snapshot of a clip that the caller keeps alive as long as it calls the snapshot (a
    // script object holding the clip's object): the clip is the snapshot's root, found as itself
    // on every call, on a display list or not. Null when the clip does not qualify.
    static std::unique_ptr<TextSnapshot> CreateForHeldClip(SObject* clip, bool byName);
    // Clears the selection of every text still found, unless the player is tearing down.
    void Destroy(bool tearingDown);
    // Whether the object is on the display list's tree (compared by address only: the object
    // itself may be gone).
    static bool TreeHolds(const DisplayList* display, const SObject* object);
    SObject* HeldClip() const { return m_heldClip; }

    int32_t GetCharCount() const { return m_charCount; }
    const std::u16string& Text() const { return m_text; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    bool ByName() const { return m_byName; }

    int32_t FindText(int32_t start, const std::u16string& text, bool caseSensitive) const;
    bool GetSelected(int32_t first, int32_t last) const;
    void SetSelected(int32_t first, int32_t last, bool select);
    std::u16string GetText(int32_t first, int32_t last, bool withLineEndings) const;
    std::u16string GetSelectedText(bool withLineEndings) const;
    // x, y and maxDistance in pixels of the clip's space.
    int32_t HitTestTextNearPos(double x, double y, double maxDistance) const;
    void SetSelectColor(uint32_t argb);
    // False when a part of the range lies outside a static text of a movie's font.
    bool GetTextRunInfo(int32_t first, int32_t last, std::vector<GlyphRun>* out) const;

    // The clip, found again along the path (null when it is gone or no longer qualifies).
    SObject* FindClip() const;
    SObject* FindTextObject(SObject* clip, size_t entry) const;

    // Whether an object may hold a snapshot, and whether a child counts as one of its texts.
    static bool ClipQualifies(const SObject* clip);
    static bool TextQualifies(const SObject* text);

private:
    struct Step {
        int32_t depth = 0;
        std::string name;
        bool named = false;
    };
    // The range walk: calls visit for each part [first, last] of the range inside one entry (in
    // that entry's characters) until it answers false.
    template <typename Visit>
    void WalkRange(int32_t first, int32_t last, Visit visit) const;
    static SObject* FindStep(SObject* parent, const Step& step, bool byName);

    static std::unique_ptr<TextSnapshot> Build(SObject* clip, bool byName, std::unique_ptr<TextSnapshot> snapshot);

    DisplayList* m_display = nullptr;
    SObject* m_heldClip = nullptr;  // the caller's, when it keeps the clip alive
    std::vector<Step> m_rootPath;   // from the display list's root to the snapshot's root, by depth
    std::vector<Step> m_path;       // from the root to the clip
    bool m_byName = false;
    int32_t m_charCount = 0;
    std::vector<Entry> m_entries;
    std::u16string m_text;
};
