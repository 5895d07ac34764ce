// The full palette face: eleven buttons, six arrows marking the open panel and three
// notification dots. Panels open in the meeting window, reshaped into a pop-over above the
// clicked button; every click is reported to the page. Main thread only.
#pragma once

#include "ui/MacImageButton.h"
#include "ui/PaletteFace.h"
#include "ui/TopMarkers.h"

#include <memory>
#include <string>
#include <vector>

class FullPaletteViewController : public PaletteFace, public NSTrackingOwner {
 public:
  // Builds the face's views and wakes it.
  static std::unique_ptr<FullPaletteViewController> initWithNibName(const std::string& nibName,
                                                                    FullPaletteViewControllerDelegate* delegate);
  ~FullPaletteViewController() override;
  NSView* view() override { return view_.get(); }

  void awakeFromNib();
  void viewDidAppear();
  void mouseEntered() override;
  void mouseExited() override;

  void doAction(MacImageButton* sender);
  void showThem(MacImageButton* sender);
  void muteMic(MacImageButton* sender);
  void shareStop(MacImageButton* sender);
  void phoneButtonClicked(MacImageButton* sender);
  void firstViewControllerBackButtonClicked(MacImageButton* sender);
  void firstViewControllerAnnotateButtonClicked(MacImageButton* sender);
  void firstViewControllerButtonClicked(MacImageButton* sender);
  void initialiseImages(MacImageButton* button);
  void hideAllTopArrowImage();
  void displayTopArrowImage(NSView* arrow);
  double getPopOverWindowX(NSView* arrow, double popoverWidth) const;
  double getPopOverWindowY(NSView* arrow) const;

  FullPaletteViewControllerDelegate* delegate = nullptr;
  NSView* boxView() const { return boxView_.get(); }
  MacImageButton *screenShareButton = nullptr, *micButton = nullptr, *cameraButton = nullptr, *attendeeButton = nullptr,
                 *chatButton = nullptr, *raiseHand = nullptr, *notificationButton = nullptr, *annotateButton = nullptr,
                 *backButton = nullptr, *stopShareButton = nullptr, *minimizeButton = nullptr;
  TopArrow *shareScreenTopArrow = nullptr, *cameraTopArrow = nullptr, *attendeeTopArrow = nullptr,
           *chatTopArrow = nullptr, *raiseHandTopArrow = nullptr, *notificationTopArrow = nullptr;
  TopCircle *chatIconCircle = nullptr, *raiseHandIconCircle = nullptr, *notfIconCircle = nullptr;

  // The pop-over the meeting window becomes for a panel.
  static constexpr double kPopoverWidth = 332;
  static constexpr double kNotificationsPopoverWidth = 400;
  static constexpr double kPopoverHeight = 244;
  static constexpr double kPopoverGap = 8;
  static constexpr double kBoxAlpha = 0.75;
  static constexpr double kBoxHoverAlpha = 0.95;

 private:
  FullPaletteViewController() = default;
  void build();
  void giveBackMeetingWindow(void (FullPaletteViewControllerDelegate::*face)(), const char* icon);
  void resetButtons();
  void paintResting(MacImageButton* button);
  void setupAccessibility();
  void setupTabNavigation();

  std::unique_ptr<NSView> view_;
  std::unique_ptr<NSView> boxView_;
  std::vector<std::unique_ptr<MacImageButton>> ownedButtons_;
  std::vector<std::unique_ptr<NSView>> ownedMarkers_;
  std::vector<MacImageButton*> buttonArray_;
  std::vector<NSView*> circleNotifArray_, arrowArray_;
};
