#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/device/DeviceGlyphFit.h"
#include "core/edittext/RichEdit.h"
#include "core/saffron/SaffronDrawState.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"

class SObject;

// How a field of a display object measures when its glyphs are drawn by the distance-field
// renderer: each glyph's advance as the renderer fits it to the pixel grid at its pen, run widths
// kept in the player's width cache. The glyphs are fitted in the field's own pixels, where its
// layout lives.
class EditTextGlyphFit final : public RichEdit::GlyphRendererHost, public DeviceGlyphFit {
public:
    // unaligned: the fit of paragraphs not aligned left, whose pixel fitting is drawn as subpixel.
    explicit EditTextGlyphFit(SObject* object, bool unaligned = false) : m_object(object), m_unaligned(unaligned) {}
    static std::unique_ptr<RichEdit::GlyphRendererHost> Make(SObject* object);

    // The renderer draws the field when its text uses the movie's fonts, the object asks for
    // advanced anti-aliasing (or its movie's override says so), its movie is of version 8 or later,
    // the display list supersamples less than 5 times, no scaling grid stretches it and its tallest
    // line from the scroll line on stands no taller than 5120 twips on the stage. What only the
    // drawing knows (masks, the view's scale) is left to it.
    bool UpdateGlyphRenderer(RichEdit& field, DeviceGlyphFit** fit) override;
    bool AntialiasFactorChanged() const override;

    double FitAdvance(const EmbeddedFont& font, const CharFormat& format, uint16_t code, double advance,
                      double x) override;
    bool FindWidth(const EmbeddedFont& font, const CharFormat& format, int32_t letterSpacing, int32_t height,
                   const uint16_t* codes, int count, double* width) override;
    void KeepWidth(const EmbeddedFont& font, const CharFormat& format, int32_t letterSpacing, int32_t height,
                   const uint16_t* codes, int count, double width) override;
    DeviceGlyphFit* ForParagraph(bool alignedLeft) override;

private:
    struct Font {
        std::unique_ptr<SaffronFontSource> source;  // null: inconsistent data, measured unfitted
        int32_t widthsId = 0;                       // the font and fitting as the width cache keys them
    };
    // How the glyphs are fitted: when any of it changes the field measures again.
    struct Fitting {
        bool on = false;
        int32_t gridFit = 0;
        int32_t lcd = 0;
        int32_t antialiasFactor = 0;  // the display list's supersampling the fit was prepared for
        const AdvancedGlyphCaches* caches = nullptr;
        bool operator==(const Fitting&) const = default;
    };
    Font& FontOf(const EmbeddedFont& font, const CharFormat& format);

    SObject* m_object;
    bool m_unaligned;
    // The other paragraphs' fit, when it differs from this one (made by the field's fit only).
    std::unique_ptr<EditTextGlyphFit> m_paragraphs;
    bool m_paragraphsFitted = false;
    Fitting m_fitting;
    int m_version = 0;
    std::shared_ptr<AdvancedGlyphCaches> m_caches;
    TextLineGlyphRenderer m_settings;
    std::unique_ptr<SaffronGlyphFill> m_glyphs;
    std::unique_ptr<SaffronDrawState> m_state;
    std::map<const EmbeddedFont*, Font> m_fonts;
};
