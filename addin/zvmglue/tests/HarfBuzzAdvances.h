#pragma once
// HarfBuzz as the independent measure of a font file's text.
#include <hb.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// HarfBuzz's advance of each character of the text in pixels at the size (one glyph per
// character for the Latin text these tests use).
inline std::vector<double> PeerAdvances(const std::string& fontPath, const std::string& text, double pixels,
                                        const char* feature = nullptr) {
    std::ifstream in(fontPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hb_blob_t* blob = hb_blob_create(bytes.data(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    const unsigned upem = hb_face_get_upem(face);
    hb_font_set_scale(font, int(upem), int(upem));
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_feature_t features[1];
    const bool withFeature = feature != nullptr && hb_feature_from_string(feature, -1, &features[0]);
    hb_shape(font, buffer, withFeature ? features : nullptr, withFeature ? 1 : 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    std::vector<double> advances(text.size(), 0.0);
    for (unsigned i = 0; i < n; ++i) advances[info[i].cluster] += pos[i].x_advance * pixels / upem;
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return advances;
}
