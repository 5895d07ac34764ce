// quenthApp.ScreenCameraManager: the screen-share dialog, what it may offer, and the screen camera
// made from its result. The page calls these as quenthApp.ScreenCameraManager.<name>; functions
// with a first argument ignore it.
(function () {
  native function initScreenCamManager();
  native function screenCount();
  native function screenResolution(ignored, index);
  native function screenRect(ignored, index);
  // callback(typeName, fullScreen, shareSystemAudio, optimizeForVideo[, engineScreenShare]) once
  // the participant has chosen; typeName is "Screen", "Windows", "Applications" or "None".
  native function showShareDialog(ignored, callback, offerOptimizeOption, engineScreenShare, thirdFlag);
  native function closeScreenShareDialog();
  native function initScreenCamFromDlgResult(ignored, bitmapOnly, gateway);
  native function disableScreenSharePause(ignored, disabled);
  // Comma-separated application names.
  native function setWhitelist(ignored, names);
  native function setBlacklist(ignored, names);
  native function isScreenSharePauseDisabled();
  native function getWhitelist();
  native function getBlacklist();
  native function setSharingState(ignored, typeName, allowed);
  native function getSharingState(ignored, typeName);
  native function enableAudioSharing();
})();
