#include "core/Skelv_Support/LayoutDump.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>

#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvSystemFont.h"

namespace {

constexpr size_t kMaxFontNameBytes = 99;

LayoutDumpVisitor* Self(SkelvLineVisitor* v) { return static_cast<LayoutDumpVisitor*>(v); }

std::string Quoted(const char* name, const std::string& value) { return std::string(" ") + name + "='" + value + "'"; }
std::string Flag(const char* name, bool value) { return Quoted(name, value ? "y" : "n"); }

}  // namespace

DumpFontInfo LayoutDumpHost::DescribeFont(SkelvFont* font) {
    DumpFontInfo info;
    if (font == nullptr) return info;
    info.embedded = SkelvFont_IsSystemFont(font) == 0;
    if (info.embedded) {
        info.name = "Builtin-Notdef";
        return info;
    }
    void* platform = nullptr;
    if (SkelvFont_GetPlatformFont(font, &platform) == 0 || platform == nullptr) return info;
    auto* pattern = static_cast<FcPattern*>(platform);
    FcChar8* family = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr) {
        info.name = reinterpret_cast<const char*>(family);
        if (info.name.size() > kMaxFontNameBytes) info.name.resize(kMaxFontNameBytes);
    }
    int weight = 0, slant = 0;
    if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch) info.bold = weight >= FC_WEIGHT_BOLD;
    if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch) info.italic = slant != FC_SLANT_ROMAN;
    return info;
}

LayoutDumpVisitor::LayoutDumpVisitor(LayoutDumpWriter* writer, LayoutDumpHost* host)
    : SkelvLineVisitor{}, m_writer(writer), m_host(host) {
    Glyph = [](SkelvLineVisitor* v, SkelvFont* font, int32_t gid, int32_t size, const void* record, int32_t x,
               int32_t y, int32_t rotation) { Self(v)->OnGlyph(font, gid, size, record, x, y, rotation); };
    Graphic = [](SkelvLineVisitor* v, int32_t code, const void* record, int32_t x, int32_t y, int32_t rotation) {
        Self(v)->OnGraphic(code, record, x, y, rotation);
    };
    BeginEmbeddedRun = [](SkelvLineVisitor* v, int32_t, int32_t x, int32_t y, int32_t rotation, int32_t ascent,
                          int32_t descent) { Self(v)->OnBeginEmbeddedRun(x, y, rotation, ascent, descent); };
    EndEmbeddedRun = [](SkelvLineVisitor* v) { Self(v)->OnEndEmbeddedRun(); };
    // The dump reads the callback's fourth and fifth arguments as the cursor flags of the
    // cluster's edges.
    Cluster = [](SkelvLineVisitor* v, int32_t xLeft, int32_t xCenter, int32_t xRight, int32_t cursorLeft,
                 int32_t cursorRight, int32_t wordLeft, int32_t wordRight, int32_t) {
        Self(v)->OnCluster(xLeft, xCenter, xRight, cursorLeft != 0, cursorRight != 0, wordLeft != 0, wordRight != 0);
    };
}

void LayoutDumpVisitor::Reset(int rotation) {
    m_originX = m_originY = 0;
    m_rotation = rotation;
    m_savedX = m_savedY = 0;
    m_savedRotation = rotation;
    m_clusters.clear();
}

void LayoutDumpVisitor::Fixed(const char* name, int32_t value) {
    m_writer->WriteFixed((std::string(" ") + name + "='").c_str(), value);
    m_writer->Write("'");
}

void LayoutDumpVisitor::Position(int32_t x, int32_t y) {
    int32_t px = 0, py = 0;
    RotateOffset(m_originX, m_originY, m_rotation, x, y, &px, &py);
    Fixed("x", px);
    Fixed("y", -py);
}

void LayoutDumpVisitor::OnGlyph(SkelvFont* font, int32_t gid, int32_t pointSize, const void* record, int32_t x,
                                int32_t y, int32_t rotation) {
    const DumpFontInfo info = font != nullptr ? m_host->DescribeFont(font) : DumpFontInfo{};
    m_writer->WriteIndented("<glyph");
    m_writer->Write(Flag("isEmbedded", info.embedded) + Quoted("fontName", info.name) + Flag("isBold", info.bold) +
                    Flag("isItalic", info.italic) + Quoted("gid", std::to_string(gid)));
    Fixed("pointSize", pointSize);
    Position(x, y);
    m_writer->WriteRotation(" rotation='", (m_rotation + rotation) % 4);
    char colour[16];
    const uint32_t argb = record != nullptr ? static_cast<const SkelvRenderRecord*>(record)->colour : 0;
    std::snprintf(colour, sizeof colour, "#%08X", argb);
    m_writer->Write(std::string("'") + Quoted("color", colour) + "/>\n");
}

void LayoutDumpVisitor::OnGraphic(int32_t code, const void* record, int32_t x, int32_t y, int32_t rotation) {
    m_writer->WriteIndented("<graphic");
    m_writer->Write(Quoted("child", std::to_string(m_host->GraphicChildIndex(code, record))));
    Position(x, y);
    m_writer->WriteRotation(" rotation='", (m_rotation + rotation) % 4);
    m_writer->Write("'/>\n");
}

void LayoutDumpVisitor::OnBeginEmbeddedRun(int32_t x, int32_t y, int32_t rotation, int32_t ascent, int32_t descent) {
    m_writer->WriteIndented("<embeddedRun");
    Position(x, y);
    m_writer->Write(">\n");
    m_writer->Deeper();
    m_savedX = m_originX, m_savedY = m_originY, m_savedRotation = m_rotation;
    RotateOffset(m_savedX, m_savedY, m_savedRotation, x, y, &m_originX, &m_originY);
    m_rotation = (m_savedRotation + rotation) % 4;
    m_writer->WriteIndented("<line");
    Fixed("ascent", ascent);
    Fixed("descent", -descent);
    m_writer->WriteRotation(" rotation='", m_rotation);
    m_writer->Write("'>\n");
    m_writer->Deeper();
    m_writer->WriteIndented("<elements>\n");
    m_writer->Deeper();
}

void LayoutDumpVisitor::OnEndEmbeddedRun() {
    m_writer->Shallower();
    m_writer->WriteIndented("</elements>\n");
    m_writer->Shallower();
    m_writer->WriteIndented("</line>\n");
    m_originX = m_savedX, m_originY = m_savedY, m_rotation = m_savedRotation;
    m_writer->Shallower();
    m_writer->WriteIndented("</embeddedRun>\n");
}

void LayoutDumpVisitor::OnCluster(int32_t xLeft, int32_t xCenter, int32_t xRight, bool cursorOnLeft, bool cursorOnRight,
                                  bool wordBoundaryOnLeft, bool wordBoundaryOnRight) {
    DumpCluster cluster;
    cluster.xLeft = xLeft, cluster.xCenter = xCenter, cluster.xRight = xRight;
    cluster.cursorOnLeft = cursorOnLeft, cluster.cursorOnRight = cursorOnRight;
    cluster.wordBoundaryOnLeft = wordBoundaryOnLeft, cluster.wordBoundaryOnRight = wordBoundaryOnRight;
    m_clusters.push_back(cluster);
}

void LayoutDumpVisitor::BeginElements() {
    m_writer->WriteIndented("<elements>\n");
    m_writer->Deeper();
}

void LayoutDumpVisitor::EndElements() {
    m_writer->Shallower();
    m_writer->WriteIndented("</elements>\n");
}

void LayoutDumpVisitor::DumpElements(const SkelvLineProgram* program) {
    BeginElements();
    if (program != nullptr) SkelvLine_Walk(program, this);
    EndElements();
}

void LayoutDumpVisitor::WriteClusters() {
    m_writer->WriteIndented("<clusters>\n");
    m_writer->Deeper();
    for (const DumpCluster& c : m_clusters) {
        m_writer->WriteIndented("<cluster");
        Fixed("xLeft", c.xLeft);
        Fixed("xCenter", c.xCenter);
        Fixed("xRight", c.xRight);
        m_writer->Write(Flag("cursorOnLeft", c.cursorOnLeft) + Flag("cursorOnRight", c.cursorOnRight) +
                        Flag("wordBoundaryOnLeft", c.wordBoundaryOnLeft) +
                        Flag("wordBoundaryOnRight", c.wordBoundaryOnRight) + "/>\n");
    }
    m_writer->Shallower();
    m_writer->WriteIndented("</clusters>\n");
}

void DumpTextLine(LayoutDumpWriter* writer, const SkelvLineProgram* program, int32_t ascent, int32_t descent,
                  int rotation, LayoutDumpHost* host) {
    LayoutDumpHost fallback;
    LayoutDumpVisitor visitor(writer, host != nullptr ? host : &fallback);
    visitor.Reset(rotation);
    writer->WriteIndented("<line");
    writer->WriteFixed(" ascent='", ascent);
    writer->Write("'");
    writer->WriteFixed(" descent='", descent);
    writer->Write("'");
    writer->WriteRotation(" rotation='", rotation);
    writer->Write("'>\n");
    writer->Deeper();
    visitor.DumpElements(program);
    visitor.WriteClusters();
    writer->Shallower();
    writer->WriteIndented("</line>\n");
}
