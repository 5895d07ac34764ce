// Where views draw: a cairo surface seen in one view's coordinates (origin bottom left, y up).
// The window renderer moves it from view to view.
#pragma once

#include "mac/NSColor.h"
#include "mac/NSWindow.h"

#include <string>
#include <vector>

class NSImage;
typedef struct _cairo cairo_t;

struct NSPoint {
  double x = 0, y = 0;
};

enum class NSTextAlignment { left, center };

struct NSFontSpec {
  std::string name = "Velnor Clean";
  double size = 12;
  bool bold = false;
};

class NSGraphicsContext {
 public:
  // cairo's and fontconfig's font caches are let go at exit unless another library of the
  // process (a GTK toolkit) may still hold fonts of theirs then: it says so here.
  static void keepFontsAtExit();
  // Draws on `cr`, whose user space has y down with the view's top left at the origin;
  // `height` is the view's height.
  NSGraphicsContext(cairo_t* cr, double height) : cr_(cr), height_(height) {}
  void fillRect(const NSRect& rect, const NSColor& color);
  void fillRoundedRect(const NSRect& rect, double radius, const NSColor& color);
  // The outline of a rectangle, a line of `lineWidth` centred on its edges.
  void strokeRect(const NSRect& rect, double lineWidth, const NSColor& color);
  void fillPolygon(const std::vector<NSPoint>& points, const NSColor& color);
  void fillOval(const NSRect& rect, const NSColor& color);
  void drawImage(const NSImage& image, const NSRect& rect);
  void drawText(const std::string& text, const NSRect& rect, const NSFontSpec& font, const NSColor& color,
                NSTextAlignment alignment);
  // Width of a single line of text in that font, in points.
  static double textWidth(const std::string& text, const NSFontSpec& font);

 private:
  void setColor(const NSColor& color);
  double flipY(double y) const { return height_ - y; }
  cairo_t* cr_;
  double height_;
};
