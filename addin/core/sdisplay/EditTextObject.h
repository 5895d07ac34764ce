#pragma once

#include <cstdint>
#include <functional>

#include "core/SRECT.h"
#include "core/edittext/RichEdit.h"

class SObject;
class ScriptPlayer;

// What the display list's text fields ask of the platform: the device new fields measure with,
// and the drawing of a field's device text into pixels.
class EditTextHost {
public:
    virtual ~EditTextHost() = default;
    virtual RichEdit::DeviceFactory GetDeviceFactory() = 0;
    // Draws the field (border, background, text, selection and caret) into premultiplied ARGB
    // pixels, a pixel per 20 twips of the field's space; pixel (0, 0) is the field's point
    // (originX, originY) in pixels. False when nothing could be drawn.
    virtual bool DrawField(RichEdit* field, uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                           int32_t originX, int32_t originY) = 0;
    // Runs draw with the device (one the factory made) locked on premultiplied ARGB pixels, pixel
    // (0, 0) the device's; false when the platform cannot draw into pixels (draw does not run).
    virtual bool DrawIntoPixels(Device* device, uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                const std::function<void()>& draw) {
        (void)device, (void)pixels, (void)width, (void)height, (void)stride, (void)draw;
        return false;
    }
    // A static text's characters in a device font: UTF-8 text in opaque 0xRRGGBB, the movie's font
    // name (content version `version`) at `size` pixels, its baseline's left end at the pixel (x, y).
    struct DeviceTextRun {
        const char* fontName = "";
        int version = 0;
        int32_t size = 0;
        int32_t x = 0, y = 0;
        uint32_t rgb = 0;
        const char* text = "";
        size_t length = 0;
    };
    // Draws the run into premultiplied ARGB pixels; false when the platform has no device fonts.
    virtual bool DrawDeviceText(uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                const DeviceTextRun& run) {
        (void)pixels, (void)width, (void)height, (void)stride, (void)run;
        return false;
    }
    // The binding table of the fields placed for the object's player, or null (fields are not
    // bound to variables).
    virtual RichEdit::VariableHost* GetVariableHost(SObject* object) {
        (void)object;
        return nullptr;
    }
};

// The edit-text display objects: an object placed with an edit-text character gets its own field
// model, made from the character's record and kept in the object's auxiliary data for its
// lifetime. Player thread only.
class EditTextObject {
public:
    // A field drawn larger than this many pixels is not drawn (a hostile movie's bounds).
    static constexpr int64_t kMaxFieldPixels = int64_t{1} << 24;
    // The character every field made by createTextField shares in its movie's dictionary.
    static constexpr int16_t kScriptFieldCharacter = static_cast<int16_t>(0xFFF9);

    // Makes placements of edit-text characters create their fields through the host (null: no
    // fields are made; objects placed before keep theirs).
    static void Install(EditTextHost* host);
    static void Uninstall() { Install(nullptr); }
    static EditTextHost* Host();

    // Makes the object's field from its character's record: flags, font, layout, bounds, then the
    // variable binding and the initial text. Null when the object is not an edit text, no host
    // is installed or the record is malformed.
    static RichEdit* CreateRichEdit(SObject* object);
    // The field measures and draws its embedded fonts with the movie's font characters (found by
    // name and style); the movie must outlive the field.
    static void UseMovieFonts(RichEdit* edit, const ScriptPlayer* movie);
    // The object's field, or null.
    static RichEdit* Get(const SObject* object);
    // The field's bounds in the object's space (twips); false without a field.
    static bool GetBounds(const SObject* object, SRECT* out);
    // Whether a character of the field, or an image link, lies at the point of the object's space
    // (twips).
    static bool CharacterHit(SObject* object, const SPOINT& local);

    // What a placement calls (DisplayList::s_hooks.objectPlaced).
    static void ObjectPlaced(SObject* object);
    // Installed as the display list's note of a typing field that leaves it: a bound field's
    // path, depth, selection, drag and scrolls are remembered on the list.
    static void RememberTextFocus(SObject* object);
    // The size properties of a field (CorePlayer::s_hooks.setFieldSize): the right (or bottom) edge is
    // put the pixels from the left (or top) one and the text laid out again; false for an object
    // without a field.
    static bool SetFieldSize(SObject* object, bool width, double pixels);
};
