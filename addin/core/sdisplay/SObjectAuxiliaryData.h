#pragma once

#include <cstdint>
#include <memory>

#include "core/SRECT.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/SObject.h"

// The optional properties of a display object. Every object reads the one shared default
// record until something differing is stored; then it gets a private copy (copy on write), so
// the shared record is never written. The clip depth, blend mode and ratio live on the object
// itself (placement writes them there); their setters keep the same rule.
// A text object's glyph settings (anti-aliasing, grid fitting, thickness, sharpness): the text
// code's record, which the display list keeps with the object.
class ObjectGlyphRenderer {
public:
    virtual ~ObjectGlyphRenderer() = default;
};

// A script engine's record of the object that stands for a display object (a text field's, a
// named button's). The display object owns it, so the engine keeps its object while the display
// object lives and lets it go with it.
class DisplayScriptObject {
public:
    virtual ~DisplayScriptObject() = default;
    virtual void* Object() const = 0;
};

struct PerspectiveProjection;

class SObjectAuxiliaryData : public SObjectAuxiliary {
public:
    SObjectAuxiliaryData();
    ~SObjectAuxiliaryData() override;
    static constexpr int32_t kNoTabIndex = -1;
    static constexpr uint32_t kDefaultRenderFlags = 2;  // focus rectangle unset
    static constexpr uint32_t kFocusRectMask = 0x3;
    static constexpr uint32_t kFocusRectUnset = 0x2;
    static constexpr uint32_t kRenderFlag8 = 0x8;
    static constexpr uint32_t kNothingDrawn = 0x20;

    // The object's record: its own, or the shared defaults.
    static const SObjectAuxiliaryData& Read(const SObject* object);
    static const SObjectAuxiliaryData& Defaults();
    // Gives the object a private record when it reads the shared one; the private record.
    static SObjectAuxiliaryData* MakePrivate(SObject* object);
    static bool IsPrivate(const SObject* object) { return object->m_auxiliary != nullptr; }

    static void SetTabIndex(SObject* object, int32_t index);
    static void ClearTabIndex(SObject* object) { SetTabIndex(object, kNoTabIndex); }
    // Two empty grids are equal whatever their other fields hold.
    static void SetScale9Grid(SObject* object, const SRECT& grid);
    // Objects made of a character that has a scale-9 grid start with that grid, as if script set
    // it: the display list's placement hook, installed by the code that makes a player.
    static void InstallCharacterGrids();
    // -1 unsets it (the movie's default applies), else 0 or 1.
    static void SetFocusRect(SObject* object, int32_t value);
    static int32_t GetFocusRect(const SObject* object);
    static void SetRenderFlag8(SObject* object, bool on = true);
    static void SetBlendShader(SObject* object, void* shader);
    static void SetPlacedObject(SObject* object, void* placed);
    // Stored without comparing: the video pipeline sets it once per object.
    static void SetVideoDisplayData(SObject* object, struct VideoObject* display);
    static void SetClipDepth(SObject* object, uint16_t depth);
    static void SetBlendMode(SObject* object, uint8_t mode);
    static void SetRatio(SObject* object, uint16_t ratio);
    // Replaces the object's glyph settings record (none clears it).
    static void SetGlyphRenderer(SObject* object, std::unique_ptr<ObjectGlyphRenderer> renderer);
    // The object's glyph settings record; without one, made by make (the text code's maker of a
    // record for the object's character) when given, else none.
    using MakeGlyphRendererEntry = std::unique_ptr<ObjectGlyphRenderer> (*)(const SObject* object);
    static ObjectGlyphRenderer* GetGlyphRenderer(SObject* object, MakeGlyphRendererEntry make = nullptr);
    // The legacy engine's name of a blend mode 1-14 ("normal" ... "hardlight"); null otherwise.
    static const char* BlendModeName(int32_t mode);
    // A mode by name or number ("multiply", "3"); -1 when the text names none.
    static int32_t ParseBlendMode(const char* text);

    int32_t tabIndex = kNoTabIndex;
    SRECT scale9Grid;
    uint32_t renderFlags = kDefaultRenderFlags;
    void* blendShader = nullptr;
    void* placedObject = nullptr;
    struct VideoObject* videoDisplay = nullptr;  // not owned: the video pipeline's
    // The frames of an embedded video character the object shows (owned; see EmbeddedVideoNode).
    std::unique_ptr<class EmbeddedVideo> embeddedVideo;
    // The text field model of an edit text (owned; see EditTextObject).
    std::unique_ptr<class RichEdit> richEdit;
    // The legacy script object that stands for the field, made on first use.
    std::unique_ptr<DisplayScriptObject> textFieldObject;
    // A legacy button's script object, made on first use.
    std::unique_ptr<DisplayScriptObject> buttonObject;
    // The pixels a bitmap attached by legacy script shows: its character, owned by the object.
    std::unique_ptr<DrawingBitmap> attachedBitmap;
    std::unique_ptr<ObjectGlyphRenderer> glyphRenderer;
    // Which characters of a static text a snapshot selected (owned; see StaticTextNode).
    std::unique_ptr<struct StaticTextSelection> textSelection;
    // A text line's own node record (owned; see TextSObject).
    std::unique_ptr<class TextSObject> textLine;
    // The projection of the movie's stage the object was given (see EnsurePerspectiveProjection).
    std::unique_ptr<PerspectiveProjection> perspectiveProjection;
};
