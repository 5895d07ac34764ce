// quenthApp.PalettePanel: the native meeting palette. Button names: back, screenShare,
// microphone, video, attendee, chat, notification, annotate, stopShare, maximize, resumeSharing,
// switchToMiniCtrl, raiseHand; forms: fullPalette, annotatePalette, miniPalette, switchPalette.
(function () {
  native function show(on);
  native function visible();
  native function setMode(form);
  native function getMode();
  native function setMicVolume(volume);
  native function setMicMode(state);
  // handler(buttonName)
  native function setBtnClickHandler(handler);
  // handler(volume)
  native function setVolumeChangedHandler(handler);
  native function setBtnEnabled(button, enabled);
  native function getBtnEnabled(button);
  native function setNewNotification(button, count);
  native function getNewNotification(button);
  native function setNewRaiseHand(button, count);
  native function getNewRaiseHand(button);
})();
