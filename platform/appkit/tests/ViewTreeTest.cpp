// Views drawn into an image, the pointer's hovers and clicks, buttons and closing windows.
#include "appkit/NSButton.h"
#include "appkit/NSImage.h"
#include "appkit/NSImageView.h"
#include "appkit/NSPointer.h"
#include "appkit/NSTextView.h"
#include "appkit/NSWindowRenderer.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
const NSColor kRed{1, 0, 0, 1};
const NSColor kBlue{0, 0, 1, 1};

void expectNear(const NSColor& actual, const NSColor& expected) {
  constexpr double kTolerance = 1.5 / 255;
  EXPECT_NEAR(actual.red, expected.red, kTolerance);
  EXPECT_NEAR(actual.green, expected.green, kTolerance);
  EXPECT_NEAR(actual.blue, expected.blue, kTolerance);
  EXPECT_NEAR(actual.alpha, expected.alpha, kTolerance);
}

class RecordingView : public NSView {
 public:
  RecordingView(const NSRect& frame, std::string name, std::string* log) : NSView(frame), name_(std::move(name)), log_(log) {}
  void mouseEntered() override { *log_ += "+" + name_; }
  void mouseExited() override { *log_ += "-" + name_; }
  void mouseDown() override { *log_ += "!" + name_; }
  bool acceptsHits() const override { return hits; }
  bool hits = true;

 private:
  std::string name_;
  std::string* log_;
};

struct Owner : NSTrackingOwner {
  void mouseEntered() override { ++entries; }
  void mouseExited() override { ++exits; }
  int entries = 0, exits = 0;
};

class ViewTreeTest : public ::testing::Test {
 protected:
  ViewTreeTest() {
    window.setFrame(NSRect{0, 0, 100, 50}, true);
    window.setContentView(&content);
  }
  NSWindow window;
  NSView content{NSRect{0, 0, 100, 50}};
  std::string log;
};

TEST_F(ViewTreeTest, DrawsLayersWithRadiusAlphaAndSkipsHiddenViews) {
  window.setOpaque(false);
  NSView box(NSRect{10, 10, 40, 20});
  box.setLayerBackgroundColor(kRed);
  box.setCornerRadius(8);
  NSView faded(NSRect{60, 0, 40, 50});
  faded.setLayerBackgroundColor(kBlue);
  faded.setAlphaValue(0.5);
  NSView hidden(NSRect{0, 40, 100, 10});
  hidden.setLayerBackgroundColor(kBlue);
  hidden.setHidden(true);
  for (NSView* v : {&box, &faded, &hidden}) content.addSubview(v);
  const NSBitmap image = NSWindowRenderer::render(window);
  ASSERT_EQ(image.width(), 100);
  expectNear(image.colorAt(30, 20), kRed);
  expectNear(image.colorAt(10, 10), NSColor{0, 0, 0, 0});  // the rounded corner
  expectNear(image.colorAt(80, 25), NSColor{0, 0, 1, 0.5});
  expectNear(image.colorAt(50, 45), NSColor{0, 0, 0, 0});
  // y points up: a view at the bottom of the window is at the bottom of the image.
  NSView bottom(NSRect{0, 0, 5, 5});
  bottom.setLayerBackgroundColor(kBlue);
  content.addSubview(&bottom);
  const NSBitmap again = NSWindowRenderer::render(window);
  expectNear(again.colorAt(2, 2), kBlue);
  expectNear(again.colorAt(2, 47), NSColor{0, 0, 0, 0});
  quenth::testpeers::TempDirectory dir("appkit");
  const auto path = (dir.Path() / "tree.png").string();
  ASSERT_TRUE(again.writePng(path));
  EXPECT_GT(std::filesystem::file_size(path), 0u);
}

// A subview larger than its parent shows only inside the parent (and the parent inside its own).
TEST_F(ViewTreeTest, SubviewsAreClippedToTheirParents) {
  window.setBackgroundColor(NSColor{0, 1, 0, 1});
  NSView parent(NSRect{20, 10, 30, 20});
  NSView child(NSRect{-10, 5, 80, 60});
  child.setLayerBackgroundColor(kRed);
  NSView grandchild(NSRect{8, 0, 5, 5});
  grandchild.setLayerBackgroundColor(kBlue);
  content.addSubview(&parent);
  parent.addSubview(&child);
  child.addSubview(&grandchild);
  const NSBitmap image = NSWindowRenderer::render(window);
  expectNear(image.colorAt(25, 20), kRed);
  expectNear(image.colorAt(21, 17), kBlue);  // the grandchild's part inside the parent
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{19, 17}, {15, 20}, {55, 20}, {25, 35}, {25, 5}, {70, 45}}) {
    expectNear(image.colorAt(x, y), NSColor{0, 1, 0, 1});
  }
}

TEST_F(ViewTreeTest, ImagesAndButtonsDrawTheImageOfTheirState) {
  NSImage::registerImage("red", NSImage::filled(4, 4, kRed));
  NSImage::registerImage("blue", NSImage::filled(4, 4, kBlue));
  NSButton button(NSRect{0, 0, 20, 20});
  button.setButtonType(NSButtonTypeToggle);
  button.setImage("red");
  button.setAlternateImage("blue");
  NSImageView view(NSRect{50, 0, 20, 20});
  view.setImage("blue");
  NSImageView missing(NSRect{80, 0, 20, 20});
  missing.setImage("no such image");
  for (NSView* v : {static_cast<NSView*>(&button), static_cast<NSView*>(&view), static_cast<NSView*>(&missing)}) {
    content.addSubview(v);
  }
  window.setBackgroundColor(NSColor{0, 1, 0, 1});
  expectNear(NSWindowRenderer::render(window).colorAt(10, 10), kRed);
  button.mouseDown();
  const NSBitmap image = NSWindowRenderer::render(window);
  expectNear(image.colorAt(10, 10), kBlue);
  expectNear(image.colorAt(60, 10), kBlue);
  expectNear(image.colorAt(90, 10), NSColor{0, 1, 0, 1});
  NSImage::forgetRegisteredImages();
}

// Rows of the image where the text's colour shows, top to bottom.
std::vector<int> inkedRows(const NSBitmap& image) {
  std::vector<int> rows;
  for (int y = image.height() - 1; y >= 0; --y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.colorAt(x, y).red < 0.5) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

// Rows of ink in runs: one run a line of text.
size_t lineCount(const std::vector<int>& rows) {
  size_t runs = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i - 1] != rows[i] + 1) ++runs;
  }
  return runs;
}

// A caption that fits shows on one line; text wider than its view wraps between words, and line
// feeds break lines, each line under the one before from the top.
TEST_F(ViewTreeTest, TextWrapsBetweenWordsAndAtLineFeeds) {
  window.setFrame(NSRect{0, 0, 120, 80}, true);
  content.setFrame(NSRect{0, 0, 120, 80});
  window.setBackgroundColor(NSColor{1, 1, 1, 1});
  NSTextView text(NSRect{0, 0, 120, 80});
  text.drawsBackground = false;
  text.font.size = 12;
  content.addSubview(&text);
  const struct {
    const char* string;
    size_t lines;
  } cases[] = {
      {"Update", 1},
      {"Would you like to update your application now?", 3},
      {"Update\nNot now", 2},
  };
  for (const auto& c : cases) {
    text.string = c.string;
    EXPECT_EQ(lineCount(inkedRows(NSWindowRenderer::render(window))), c.lines) << c.string;
  }
  // A single word wider than the view keeps its line.
  text.string = "Unbreakablewordthatdoesnotfitatall";
  EXPECT_EQ(lineCount(inkedRows(NSWindowRenderer::render(window))), 1u);
  text.removeFromSuperview();
}

TEST_F(ViewTreeTest, PointerEntersOutermostFirstLeavesInnermostFirstAndClicksTheFrontView) {
  RecordingView outer(NSRect{0, 0, 60, 50}, "outer", &log);
  RecordingView inner(NSRect{10, 10, 20, 20}, "inner", &log);
  RecordingView front(NSRect{20, 10, 20, 20}, "front", &log);
  content.addSubview(&outer);
  outer.addSubview(&inner);
  outer.addSubview(&front);
  Owner owner;
  inner.addTrackingArea(&owner);
  NSPointer pointer(window);
  pointer.moveTo({15, 15});
  EXPECT_EQ(log, "+outer+inner");
  EXPECT_EQ(owner.entries, 1);
  pointer.click({25, 15});  // both overlap here; the later subview is in front
  EXPECT_EQ(log, "+outer+inner-inner+front!front");
  EXPECT_EQ(owner.exits, 1);
  front.hits = false;  // clicks pass through to what lies beneath
  log.clear();
  pointer.click({25, 15});
  EXPECT_EQ(log, "-front+inner!inner");
  log.clear();
  pointer.leave();
  EXPECT_EQ(log, "-inner-outer");
}

TEST_F(ViewTreeTest, ToggleButtonsFlipAndSendTheirActionOnlyWhenEnabled) {
  NSButton button(NSRect{0, 0, 20, 20});
  button.setButtonType(NSButtonTypeToggle);
  int actions = 0;
  button.action = [&](NSButton* sender) {
    EXPECT_EQ(sender, &button);
    ++actions;
  };
  content.addSubview(&button);
  NSPointer pointer(window);
  pointer.click({5, 5});
  EXPECT_EQ(button.state(), NSControlStateValueOn);
  button.setEnabled(false);
  pointer.click({5, 5});
  EXPECT_EQ(button.state(), NSControlStateValueOn);
  EXPECT_EQ(actions, 1);
}

TEST_F(ViewTreeTest, ViewsLeaveTheirTreeWhenTheyGoAndWindowsTellTheirDelegateOnClose) {
  auto child = std::make_unique<NSView>(NSRect{1, 2, 3, 4});
  NSView holder(NSRect{10, 20, 50, 50});
  content.addSubview(&holder);
  holder.addSubview(child.get());
  EXPECT_EQ(child->window(), &window);
  EXPECT_EQ(child->convertRectToWindow(child->bounds()), (NSRect{11, 22, 3, 4}));
  child.reset();
  EXPECT_TRUE(holder.subviews().empty());
  struct Delegate : NSWindowDelegate {
    void windowWillClose(NSWindow* w) override { closed = w; }
    NSWindow* closed = nullptr;
  } delegate;
  window.setDelegate(&delegate);
  window.close();
  EXPECT_EQ(delegate.closed, &window);
  EXPECT_TRUE(window.isClosed());
}
}  // namespace
