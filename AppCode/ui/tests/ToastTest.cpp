// The toast stack in virtual time: layout and stacking, buttons by label, clicks reported to the
// page, removal, and how a card looks.
#include "DrawnImage.h"
#include "FakeMeetingBrowser.h"

#include "appkit/NSMainQueue.h"
#include "appkit/NSPointer.h"
#include "appkit/NSWindowRenderer.h"
#include "ui/CMacToastManager.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ToastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSMainQueue::main().resetForTesting();
    NSScreen::setMainScreenForTesting(NSRect{0, 0, 1440, 875});
    manager = std::make_unique<CMacToastManager>();
    browser = new FakeMeetingBrowser(nullptr);
    manager->browser = browser;
  }
  void TearDown() override {
    manager.reset();
    NSMainQueue::main().resetForTesting();
  }
  void show(int id, const std::wstring& first = L"Accept", const std::wstring& second = L"Decline", int time = 0) {
    manager->ShowToast(std::make_unique<CToastWindow>(L"Guest", L"wants to enter", false, first, second, time, id));
  }
  // Toast buttons of a card, in the order made.
  static std::vector<ToastButton*> buttonsOf(MacToastView* card) {
    std::vector<ToastButton*> out;
    for (NSView* v : card->subviews()) {
      if (auto* b = dynamic_cast<ToastButton*>(v)) out.push_back(b);
    }
    return out;
  }
  static NSPoint centreIn(const NSView* view) {
    const NSRect r = view->convertRectToWindow(view->bounds());
    return NSPoint{r.x + r.width / 2, r.y + r.height / 2};
  }
  std::unique_ptr<CMacToastManager> manager;
  CefRefPtr<FakeMeetingBrowser> browser;
};

TEST_F(ToastTest, OneToastSitsAtTheBottomRightOnceTheTimerRuns) {
  NSWindow& window = manager->toastWindow();
  EXPECT_EQ(window.level(), CMacToastManager::kStatusWindowLevel);
  show(1);
  EXPECT_FALSE(window.isVisible());
  NSMainQueue::main().advance(CMacToastManager::kLayoutIntervalMs);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.frame(), (NSRect{1440 - 384, 17, 368, 162}));
  EXPECT_EQ(manager->getToastCount(), 1);
}

TEST_F(ToastTest, ThreeToastsStackTheNewestAsAStripOnTop) {
  show(1);
  show(2);
  show(3);
  NSMainQueue::main().advance(400);
  const auto cards = manager->cards();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_DOUBLE_EQ(manager->toastWindow().frame().height, 331);
  EXPECT_EQ(cards[0]->frame(), (NSRect{0, 0, 368, 162}));
  EXPECT_EQ(cards[1]->frame(), (NSRect{0, 162, 368, 162}));
  EXPECT_EQ(cards[2]->frame(), (NSRect{0, 324, 368, 7}));
  EXPECT_TRUE(cards[2]->stacked);
  EXPECT_FALSE(cards[0]->stacked);
  NSBitmap image = NSWindowRenderer::render(manager->toastWindow());
  writeDrawnImage(image, "toasts_stacked");
  const NSColor inside = image.colorAt(100, 90);
  EXPECT_NEAR(inside.red, 1, 0.01);  // the card is white
  const NSColor edge = image.colorAt(0, 90);
  EXPECT_NEAR(edge.blue, 0.922, 0.01);  // inside its blue frame
  EXPECT_NEAR(edge.red, 0.149, 0.01);
}

TEST_F(ToastTest, ButtonGeometryFollowsTheFirstLabelAndTimedToastsHaveOnlyClose) {
  struct Case {
    std::wstring first;
    int time;
    std::vector<NSRect> frames;
  };
  const Case cases[] = {
      {L"START screen SHARE", 0, {{91, 18, 133, 25}, {228, 18, 68, 25}, {300, 18, 54, 25}}},
      {L"Grant Mic Rights", 0, {{120, 18, 113, 25}, {243, 18, 53, 25}, {300, 18, 54, 25}}},
      {L"Accept", 0, {{180, 18, 59, 25}, {243, 18, 53, 25}, {300, 18, 54, 25}}},
      {L"Accept", 5000, {{300, 18, 54, 25}}},
  };
  int id = 0;
  for (const auto& c : cases) {
    show(++id, c.first, L"No", c.time);
    NSMainQueue::main().advance(CMacToastManager::kLayoutIntervalMs);
    auto buttons = buttonsOf(manager->cards().back());
    ASSERT_EQ(buttons.size(), c.frames.size());
    for (size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(buttons[i]->frame(), c.frames[i]);
    EXPECT_EQ(buttons.back()->titleText(), "Close");
    manager->KillToastWithId(id);
  }
}

TEST_F(ToastTest, ClicksAreReportedAndAClickOnARemovedToastDoesNothing) {
  show(12);
  NSMainQueue::main().advance(CMacToastManager::kLayoutIntervalMs);
  NSPointer pointer(manager->toastWindow());
  auto buttons = buttonsOf(manager->cards().front());
  ASSERT_EQ(buttons.size(), 3u);
  ToastButton* close = buttons[2];
  pointer.moveTo(centreIn(close));
  EXPECT_TRUE(close->isHovered());
  NSWindowRenderer::render(manager->toastWindow());
  EXPECT_EQ(close->backgroundColor(), (NSColor{0.91, 0.91, 0.91, 1}));
  EXPECT_EQ(buttons[0]->backgroundColor(), (NSColor{1, 1, 1, 1}));
  pointer.click(centreIn(close));
  pointer.click(centreIn(buttons[0]));
  ASSERT_EQ(browser->sent.size(), 2u);
  EXPECT_EQ(browser->sent[0].first, "toastclicked");
  EXPECT_EQ(browser->ints[0], (std::pair<int, int>{12, 4}));
  EXPECT_EQ(browser->ints[1], (std::pair<int, int>{12, 1}));
  EXPECT_EQ(manager->getToastCount(), 1);  // the page removes it

  // A click still in flight for a toast the page removed meanwhile.
  manager->browser = browser;
  ToastButton lost(NSRect{});
  lost.setToastManager(manager.get());
  lost.setToastId(12);
  lost.setButtonID(4);
  lost.mouseDown();
  EXPECT_EQ(browser->sent.size(), 2u);
}

// Each caption is drawn on its button (none of it above), and a click on the words is the
// button's.
TEST_F(ToastTest, CaptionsShowOnTheirButtonsAndAClickOnTheWordsIsTheButtons) {
  manager->ShowToast(std::make_unique<CToastWindow>(L"Guest", L"", false, L"Admit", L"Deny", 0, 7));
  NSMainQueue::main().advance(CMacToastManager::kLayoutIntervalMs);
  NSWindow& window = manager->toastWindow();
  const NSBitmap image = NSWindowRenderer::render(window);
  writeDrawnImage(image, "toast-captions");
  // Below the title (121 up) and above the card's frame line.
  constexpr int kBelowTitle = 120, kAboveFrame = 3;
  NSPointer pointer(window);
  std::vector<std::pair<int, int>> expected;
  for (ToastButton* button : buttonsOf(manager->cards().front())) {
    const NSRect r = button->convertRectToWindow(button->bounds());
    int left = image.width(), right = -1, bottom = image.height(), top = -1;
    for (int y = kAboveFrame; y < kBelowTitle; ++y) {
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
        if (image.colorAt(x, y).red > 0.75) continue;
        left = std::min(left, x), right = std::max(right, x), bottom = std::min(bottom, y), top = std::max(top, y);
      }
    }
    ASSERT_GE(top, 0) << button->titleText() << " shows no caption";
    EXPECT_GE(bottom, r.y) << button->titleText();
    EXPECT_LT(top, r.y + r.height) << button->titleText() << " is drawn above its button";
    pointer.click(NSPoint{(left + right) / 2.0, (bottom + top) / 2.0});
    expected.emplace_back(7, button->buttonID());
  }
  EXPECT_EQ(browser->ints, expected);
}

TEST_F(ToastTest, RemovingTheLastToastHidesTheWindowAndSharedIdsGoNewestFirst) {
  show(5);
  show(5, L"Second");
  NSMainQueue::main().advance(CMacToastManager::kLayoutIntervalMs);
  manager->KillToastWithId(5);
  manager->KillToastWithId(99);
  NSMainQueue::main().advance(CMacToastManager::kLayoutIntervalMs);
  ASSERT_EQ(manager->getToastCount(), 1);
  auto buttons = buttonsOf(manager->cards().front());
  EXPECT_EQ(buttons[0]->titleText(), "Accept");  // the older one stayed
  manager->KillToastWithId(5);
  NSMainQueue::main().advance(CMacToastManager::kLayoutIntervalMs);
  EXPECT_FALSE(manager->toastWindow().isVisible());
  show(6);
  NSMainQueue::main().advance(CMacToastManager::kLayoutIntervalMs);
  EXPECT_TRUE(manager->toastWindow().isVisible());
}

TEST_F(ToastTest, TheLayoutTimerStopsWithTheManager) {
  const size_t before = NSMainQueue::main().pendingCount();
  EXPECT_EQ(before, 1u);
  manager.reset();
  EXPECT_EQ(NSMainQueue::main().pendingCount(), 0u);
}
}  // namespace
