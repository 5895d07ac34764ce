#include "appkit/NSTextView.h"

#include <sstream>
#include <vector>

namespace {
// Lines are this many font sizes apart.
constexpr double kLineSpacing = 1.25;

// The text broken at its line feeds and, where a line is wider than `width`, between words.
std::vector<std::string> lines(const std::string& text, const NSFontSpec& font, double width) {
  std::vector<std::string> out;
  std::istringstream paragraphs(text);
  std::string paragraph;
  while (std::getline(paragraphs, paragraph)) {
    std::istringstream words(paragraph);
    std::string word, line;
    while (words >> word) {
      const std::string longer = line.empty() ? word : line + " " + word;
      if (!line.empty() && NSGraphicsContext::textWidth(longer, font) > width) {
        out.push_back(line);
        line = word;
      } else {
        line = longer;
      }
    }
    out.push_back(line);
  }
  return out;
}
}  // namespace

void NSTextView::drawRect(NSGraphicsContext& context) {
  const NSRect area = bounds();
  if (drawsBackground) context.fillRect(area, NSColor{1, 1, 1, 1});
  const NSRect inner{area.x + textContainerInset.x, area.y + textContainerInset.y,
                     area.width - 2 * textContainerInset.x, area.height - 2 * textContainerInset.y};
  // One line that fits stays centred in the view, as a caption is.
  if (string.find('\n') == std::string::npos && NSGraphicsContext::textWidth(string, font) <= inner.width) {
    context.drawText(string, inner, font, textColor, alignment);
    return;
  }
  // Longer text runs from the top, line under line.
  const double step = font.size * kLineSpacing;
  double top = inner.y + inner.height;
  for (const std::string& line : lines(string, font, inner.width)) {
    context.drawText(line, NSRect{inner.x, top - step, inner.width, step}, font, textColor, alignment);
    top -= step;
  }
}
