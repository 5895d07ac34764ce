// quenthApp.Window: the meeting window (title, size, minimize, maximize), the palette mode the
// page switches to, a progress indicator (states None, Indeterminate, Normal, Error, Paused) and
// cancelling a running update download.
(function () {
  native function setWindowText(text);
  // {cx, cy}
  native function getWindowDimension();
  native function setWindowDimension(width, height);
  native function isMaximized();
  native function maximize();
  native function restore();
  native function isMinimized();
  native function minimize();
  native function canStartPalette();
  native function inPaletteMode();
  native function setPaletteMode(on, width, height);
  native function setPaletteDimension(width, height);
  native function showPalette(show);
  native function setProgress(progress);
  native function getProgress();
  native function setMaxProgress(maxProgress);
  native function getMaxProgress();
  native function setProgressState(state);
  native function getProgressState();
  native function cancelUpdate();
})();
