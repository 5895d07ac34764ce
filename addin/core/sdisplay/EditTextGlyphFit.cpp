#include "core/sdisplay/EditTextGlyphFit.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "core/saffron/SaffronGlyphs.h"
#include "core/saffron/SaffronMovieSettings.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/TextGlyphSettings.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/FontAlignZones.h"

namespace {

constexpr int kFirstAdvancedVersion = 8;
constexpr int kAutoSizeCenter = 2, kAutoSizeRight = 3;
constexpr double kTwipsPerPixel = 20;
constexpr double kLargestAdvancedLineSize = 5120;

// One 32-bit word from several (the width cache's key holds one for the font and its fitting).
int32_t Mix(std::initializer_list<uint32_t> words) {
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : words) {
        h ^= w;
        h *= 0x01000193u;
        h ^= h >> 15;
    }
    return static_cast<int32_t>(h);
}

}  // namespace

std::unique_ptr<RichEdit::GlyphRendererHost> EditTextGlyphFit::Make(SObject* object) {
    return std::make_unique<EditTextGlyphFit>(object);
}

bool EditTextGlyphFit::AntialiasFactorChanged() const {
    const DisplayList* list = m_object->GetDisplayList();
    return m_fitting.on && list != nullptr &&
           DisplayList::GetAntialiasFactor(list, m_object->GetCorePlayer()) != m_fitting.antialiasFactor;
}

bool EditTextGlyphFit::UpdateGlyphRenderer(RichEdit& field, DeviceGlyphFit** fit) {
    *fit = nullptr;
    DisplayList* list = m_object->GetDisplayList();
    const TextLineGlyphRenderer* settings = field.UsesEmbeddedFonts() ? GlyphSettingsOf(m_object) : nullptr;
    const int version = field.GetVersion();
    const int32_t factor = DisplayList::GetAntialiasFactor(list, m_object->GetCorePlayer());
    Fitting now;
    now.on =
        settings != nullptr && list != nullptr && version >= kFirstAdvancedVersion &&
        SaffronDrawState::UsesAdvanced(*settings, MovieAntiAliasOverride(TextObjectMovie(m_object)), version, factor);
    // A scaling grid stretches outlines, not glyph images.
    for (const SObject* o = m_object; now.on && o != nullptr; o = o->m_parent)
        if (!SRECT::IsEmpty(SObjectAuxiliaryData::Read(o).scale9Grid)) now.on = false;
    // Very large text draws as outlines: the tallest line from the scroll line on as the stage
    // shows it (the lines laid out so far).
    if (now.on) {
        GeomMatrix toStage;
        m_object->GetConcatenatedMatrix(&toStage);
        if (field.TallestLineFromScroll() * std::hypot(toStage.GetC(), toStage.GetD()) > kLargestAdvancedLineSize)
            now.on = false;
    }
    std::shared_ptr<AdvancedGlyphCaches> caches = now.on ? PlayerGlyphCaches(list) : nullptr;
    if (!caches) now.on = false;
    if (now.on) {
        now.gridFit = settings->GetGridFitType();
        // Drawn so: text that moves with a centred or right auto-size, or is not laid from the
        // left edge, keeps subpixel positions.
        const bool moves = field.autoSize() == kAutoSizeCenter || field.autoSize() == kAutoSizeRight;
        if (now.gridFit == TextLineGlyphRenderer::kPixel && (moves || m_unaligned))
            now.gridFit = TextLineGlyphRenderer::kSubpixel;
        now.lcd = caches->context.lcdMode() == 1 ? 1 : 0;
        now.caches = caches.get();
        now.antialiasFactor = factor;
    }
    bool changed = !(now == m_fitting) || (now.on && version != m_version);
    m_fitting = now;
    m_paragraphsFitted = false;
    if (now.on && !m_unaligned && now.gridFit == TextLineGlyphRenderer::kPixel) {
        if (!m_paragraphs) m_paragraphs = std::make_unique<EditTextGlyphFit>(m_object, true);
        DeviceGlyphFit* other = nullptr;
        changed = m_paragraphs->UpdateGlyphRenderer(field, &other) || changed;
        m_paragraphsFitted = other != nullptr;
    } else {
        m_paragraphs.reset();
    }
    if (!now.on) {
        m_state.reset();
        m_glyphs.reset();
        m_caches.reset();
        return changed;
    }
    if (changed || !m_state) {
        m_version = version;
        m_settings = *settings;
        m_settings.gridFitType = now.gridFit;
        m_state.reset();
        m_glyphs = std::make_unique<SaffronGlyphFill>(caches->context, caches->lock, version, version);
        m_caches = std::move(caches);
        // Fitted in the field's pixels: twips to pixels, no supersampling.
        m_state =
            std::make_unique<SaffronDrawState>(m_caches->context, *m_glyphs, SaffronMatrix{}, 1, m_settings, version);
        const ScriptPlayer* movie = TextObjectMovie(m_object);
        m_state->UseMovieSettings(FindMovieCsmTable(movie), MovieAntiAliasOverride(movie));
        m_state->lcd = now.lcd;
        for (auto& [font, entry] : m_fonts) entry.widthsId = 0;
    }
    *fit = this;
    return changed;
}

EditTextGlyphFit::Font& EditTextGlyphFit::FontOf(const EmbeddedFont& font, const CharFormat& format) {
    Font& entry = m_fonts[&font];
    if (!entry.source && entry.widthsId == 0) entry.source = MakeFieldFontSource(font, format);
    if (entry.widthsId == 0) {
        // The whole font (advances and kerning too), the em, its zones and how its glyphs are fitted.
        const uint32_t data = SaffronFontDigest(font.data, font.length);
        const uint32_t zones = font.zones != nullptr ? font.zones->Digest() : 0;
        entry.widthsId = Mix({data, static_cast<uint32_t>(font.tag), zones, static_cast<uint32_t>(m_fitting.gridFit),
                              static_cast<uint32_t>(m_fitting.lcd), entry.source ? 1u : 0u});
        if (entry.widthsId == 0) entry.widthsId = 1;
    }
    return entry;
}

double EditTextGlyphFit::FitAdvance(const EmbeddedFont& font, const CharFormat& format, uint16_t code, double advance,
                                    double x) {
    if (!m_state) return advance;
    Font& entry = FontOf(font, format);
    if (!entry.source) return advance;
    float scale = 1, shift = 0;
    // The pen as the drawing places the glyph: whole twips.
    const auto pen = static_cast<int32_t>(x);
    if (!m_state->FitGlyph(*entry.source, code, std::abs(format.height), pen, 0, &scale, &shift)) return advance;
    return advance * scale + shift * kTwipsPerPixel;
}

bool EditTextGlyphFit::FindWidth(const EmbeddedFont& font, const CharFormat& format, int32_t letterSpacing,
                                 int32_t height, const uint16_t* codes, int count, double* width) {
    if (!m_caches) return false;
    return m_caches->widths.Lookup(FontOf(font, format).widthsId, letterSpacing, height, codes, count, width);
}

DeviceGlyphFit* EditTextGlyphFit::ForParagraph(bool alignedLeft) {
    return alignedLeft || !m_paragraphsFitted ? this : m_paragraphs.get();
}

void EditTextGlyphFit::KeepWidth(const EmbeddedFont& font, const CharFormat& format, int32_t letterSpacing,
                                 int32_t height, const uint16_t* codes, int count, double width) {
    if (m_caches) m_caches->widths.Insert(FontOf(font, format).widthsId, letterSpacing, height, codes, count, width);
}
