// quenthApp.meetingPage: application services of the meeting page (update checks, the legacy
// application, session, recovery URL, versions, device-change notification).
(function () {
  native function checkForUpdates(url, showNoUpdate, forceMandatory);
  native function hasOldApp();
  native function launchOldApp(url, flag);
  native function saveSession(url, session);
  native function launchUrl(url);
  // callback(camerasChanged, microphonesChanged, speakersChanged); anything else stops it.
  native function setDeviceChangeCallback(callback);
  native function setRecoveryUrl(url);
  native function getRecoveryUrl();
  native function appVersion();
  native function apiVersion();
  native function nativeStreamClient();
})();
