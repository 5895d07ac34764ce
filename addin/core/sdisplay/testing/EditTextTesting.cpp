#include "core/sdisplay/testing/EditTextTesting.h"

#include <cairo-ft.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/osx/device/MacDevice.h"

void UsePrivateFontconfig(const std::string& folder) {
    const std::string conf = folder + "/fonts.conf";
    std::ofstream out(conf);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>" << folder << "/cache</cachedir>\n"
        << "</fontconfig>\n";
    out.close();
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
}

RichEdit::DeviceFactory DeviceFieldHost::GetDeviceFactory() { return &MacDevice::Make; }

bool DeviceFieldHost::DrawField(RichEdit* field, uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                int32_t originX, int32_t originY) {
    ++draws;
    MacDeviceCanvas canvas{pixels, width, height, stride, originX, originY};
    field->Draw(&canvas);
    return true;
}

bool DeviceFieldHost::DrawIntoPixels(Device* device, uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                     const std::function<void()>& draw) {
    MacDeviceCanvas canvas{pixels, width, height, stride};
    DeviceLock lock(*device, &canvas);
    draw();
    return true;
}

TextPens DeviceTextPens(FT_Face face, const char* text, int32_t fontPixels, int32_t fieldX, int32_t fieldY) {
    TextPens pens;
    const int ascentTwips = static_cast<int>(std::lround(face->ascender * fontPixels * 20.0 / face->units_per_EM));
    pens.baseline = fieldY + std::lround((40 + ascentTwips) / 20.0);
    double pen = 2.0;
    for (const char* p = text; *p != 0; ++p) {
        pens.xs.push_back(fieldX + std::round(pen));
        FT_Load_Glyph(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(*p)), FT_LOAD_NO_HINTING);
        pen += face->glyph->linearHoriAdvance / 65536.0;
    }
    return pens;
}

TextPens FieldTextPens(RichEdit* field, int32_t fieldX, int32_t fieldY) {
    TextPens pens;
    field->VisitRuns([&](const RichEdit::GlyphRun& run) {
        for (int i = 0; i < run.count; ++i)
            if (run.codes[i] != ' ') pens.xs.push_back(fieldX + run.xs[i] / 20.0);
        pens.baseline = fieldY + run.baseline / 20.0;
    });
    return pens;
}

cairo_surface_t* DrawCairoTextScene(const CairoTextScene& scene) {
    int index = 0;
    const std::string file = MacDevice::FindFontFile("DejaVu Sans", false, false, &index);
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) != 0) {
        FT_Done_FreeType(library);
        return nullptr;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(scene.fontPixels));
    const TextPens* given = scene.pens;
    const TextPens pens =
        given != nullptr ? *given : DeviceTextPens(face, scene.text, scene.fontPixels, scene.fieldX, scene.fieldY);
    std::vector<cairo_glyph_t> glyphs;
    size_t at = 0;
    for (const char* p = scene.text; *p != 0; ++p) {
        const bool counted = given == nullptr || *p != ' ';
        const double x = at < pens.xs.size() ? pens.xs[at] : 0;
        if (counted) ++at;
        if (*p == ' ' && given != nullptr) continue;
        glyphs.push_back({FT_Get_Char_Index(face, static_cast<FT_ULong>(*p)), x, pens.baseline});
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, scene.stageWidth, scene.stageHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (scene.border) {
        const int32_t x = scene.fieldX, y = scene.fieldY, w = scene.boxWidth, h = scene.boxHeight;
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, x, y, w + 1, 1);
        cairo_rectangle(cr, x, y + h, w + 1, 1);
        cairo_rectangle(cr, x, y, 1, h + 1);
        cairo_rectangle(cr, x + w, y, 1, h + 1);
        cairo_fill(cr);
    }
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    SetUnhintedFont(cr, font, scene.fontPixels);
    cairo_set_source_rgb(cr, ((scene.rgb >> 16) & 0xFF) / 255.0, ((scene.rgb >> 8) & 0xFF) / 255.0,
                         (scene.rgb & 0xFF) / 255.0);
    if (given != nullptr) {
        // The outlines themselves at the layout's exact positions (the glyph cache would move
        // them to whole pixels).
        cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_fill(cr);
    } else {
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    cairo_surface_flush(surface);
    cairo_destroy(cr);
    cairo_font_face_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return surface;
}

void SetUnhintedFont(cairo_t* cr, cairo_font_face_t* font, double pixels) {
    cairo_set_font_face(cr, font);
    cairo_set_font_size(cr, pixels);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}
