#pragma once
// TextLine: the display object of one composed line of a text block. The line keeps the text
// library's recording of its walk, the metrics and atoms read from it, and draws its glyphs as
// filled outlines into its node's drawing commands. Its place in the block's chain and its
// validity are script state (textblock.zs); what lives here is what the text library made.

#include <cstdint>
#include <vector>

#include "vm/core/ClassClosure.h"
#include "zvmglue/display/ContainerGlue.h"

struct SkelvLineProgram;
struct SkelvRun;

class TextLineObject final : public ContainerObject {
public:
    static constexpr int32_t kTwipsPerPixel = 20;
    static constexpr int32_t kFixedOne = 2048;  // the text engine's 1/2048 pixel
    // The empty ink box: seven hex digits F in every edge.
    static constexpr int32_t kNoInk = 0x7FFFFFF;

    // One atom of the line as the walk gives it: its box in the line's coordinates (1/2048 px,
    // y down), its centre along the direction it is read in, and the quarter turns it stands at.
    struct Atom {
        int32_t left, top, right, bottom, centre;
        int32_t rawBegin, rawEnd;  // source indices, in reading order
        int32_t level;
        int32_t rotation;
        bool wordBoundaryOnLeft;
    };
    // An inline graphic the walk placed: its number in the block's preparation, its position in
    // the line's coordinates (1/2048 px, y up), its quarter turns and its format's alpha.
    struct Graphic {
        int32_t index, x, y, rotation;
        int32_t alpha;  // 0-255
    };
    struct Metrics {
        int32_t ascent = 0, descent = 0;  // offsets, positive up (descent below 0)
        int32_t baselines[6] = {};
        int32_t width = 0, unjustifiedWidth = 0;
        int32_t inkBounds[4] = {kNoInk, kNoInk, kNoInk, kNoInk};  // xmin, xmax, ymin, ymax twips
        int32_t glyphCount = 0;
        // Of those, the glyphs of the system's fonts, which a device may draw, and the others.
        int32_t deviceGlyphCount = 0, embeddedGlyphCount = 0;
        bool hasTabs = false;
        int32_t rotation = 0;  // of the whole line, quarter turns
    };

    TextLineObject(VTable* vtable, ZvmObject* delegate);
    ~TextLineObject() override;

    static TextLineObject* FromObject(ZvmObject* object);

    // Takes the line over [start, end) of the shaped run, with visible content up to visibleEnd:
    // its program, its atoms and its ink; then draws it. False when the library could not record
    // it (the run's error says why).
    bool Compose(SkelvRun* run, int32_t start, int32_t visibleEnd, int32_t end, const Metrics& metrics);
    // An empty line: no program, no atoms, no ink, nothing drawn.
    void Clear();
    // Whether the line's glyphs of system fonts are drawn as outlines, as the movie's glyphs are,
    // rather than by its node's device; kept through later compositions. The node is drawn again.
    void SetDeviceGlyphsAsOutlines(bool on);
    bool deviceGlyphsAsOutlines() const { return m_deviceGlyphsAsOutlines; }

    // Mouse events on a line with mirror regions also reach the regions' mirrors: a line with
    // regions hears pointer moves and roll-outs, and each mirror's listeners count as its own.
    bool HasListeners(String* type, bool accessCheck) override;
    void InvokeListeners(EventObject* event, PlayerZvmCore* host, bool atStage) override;

    const Metrics& metrics() const { return m_metrics; }
    const std::vector<Atom>& atoms() const { return m_atoms; }
    const std::vector<Graphic>& graphics() const { return m_graphics; }
    const SkelvLineProgram* program() const { return m_program; }

private:
    // A value of the line's or a region's script state, by its name inside the engine's package.
    ::Atom EngineMember(ZvmObject* owner, const char* name);
    void DestroyProgram();
    void Draw();

    SkelvLineProgram* m_program = nullptr;
    uint64_t m_generation = 0;  // of the text support the program was made under
    bool m_deviceGlyphsAsOutlines = false;
    Metrics m_metrics;
    std::vector<Atom> m_atoms;
    std::vector<Graphic> m_graphics;
};

class TextLineClass final : public ClassClosure {
public:
    explicit TextLineClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    // The character of a movie that its script's text lines stand for.
    static constexpr int32_t kCharacterId = 0xFFF1;
    // A new line, made the way only the player may make one; null when the movie holds a
    // character of another kind where the lines' character goes.
    static TextLineObject* Make(ZvmCore* core);
};
