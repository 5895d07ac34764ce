#pragma once
// The layout dump of composed lines that the text block's and text line's dump methods return:
// elements (glyphs, graphics, embedded runs) with positions in the library's 1/2048 units, y
// written downward, and the line's clusters.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Skelv_Support/SkelvSupport.h"
#include "modules/text/SkelvLineWalk.h"

// What the dump says of a glyph's font.
struct DumpFontInfo {
    bool embedded = false;
    std::string name;
    bool bold = false;
    bool italic = false;
};

// What only the host knows: the fonts' names and styles, and the child index of a graphic among
// the line's children (-1 when it has none).
class LayoutDumpHost {
public:
    virtual ~LayoutDumpHost() = default;
    virtual DumpFontInfo DescribeFont(SkelvFont* font);
    virtual int32_t GraphicChildIndex(int32_t /*code*/, const void* /*record*/) { return -1; }
};

struct DumpCluster {
    int32_t xLeft = 0, xCenter = 0, xRight = 0;
    bool cursorOnLeft = true, cursorOnRight = true, wordBoundaryOnLeft = false, wordBoundaryOnRight = false;
};

// Walks a line program into the writer. Its visitor's callbacks are public so that a walk of any
// source can be dumped.
class LayoutDumpVisitor : public SkelvLineVisitor {
public:
    LayoutDumpVisitor(LayoutDumpWriter* writer, LayoutDumpHost* host);
    void Reset(int rotation);
    // The elements tag and its contents, as the walk of the program gives them.
    void DumpElements(const SkelvLineProgram* program);
    void BeginElements();
    void EndElements();
    void WriteClusters();
    const std::vector<DumpCluster>& clusters() const { return m_clusters; }

    void OnGlyph(SkelvFont* font, int32_t gid, int32_t pointSize, const void* record, int32_t x, int32_t y,
                 int32_t rotation);
    void OnGraphic(int32_t code, const void* record, int32_t x, int32_t y, int32_t rotation);
    void OnBeginEmbeddedRun(int32_t x, int32_t y, int32_t rotation, int32_t ascent, int32_t descent);
    void OnEndEmbeddedRun();
    void OnCluster(int32_t xLeft, int32_t xCenter, int32_t xRight, bool cursorOnLeft, bool cursorOnRight,
                   bool wordBoundaryOnLeft, bool wordBoundaryOnRight);

private:
    void Fixed(const char* name, int32_t value);
    void Position(int32_t x, int32_t y);

    LayoutDumpWriter* m_writer;
    LayoutDumpHost* m_host;
    int32_t m_originX = 0, m_originY = 0;
    int m_rotation = 0;
    int32_t m_savedX = 0, m_savedY = 0;
    int m_savedRotation = 0;
    std::vector<DumpCluster> m_clusters;
};

// A whole line: its tag with ascent, descent and rotation, the elements, the clusters.
void DumpTextLine(LayoutDumpWriter* writer, const SkelvLineProgram* program, int32_t ascent, int32_t descent,
                  int rotation, LayoutDumpHost* host);
