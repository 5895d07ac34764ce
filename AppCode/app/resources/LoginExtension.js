// quenthApp.loginPage: sign-in cookies, the saved session and refresh token, the start page and
// meeting data for the legacy application.
(function () {
  native function logString(text);
  native function haveCookies();
  native function clearCookies();
  native function clearCookieForDomain(domain);
  native function getStartupUrl();
  native function getDataForUrl(url, data);
  native function getMeetingData();
  native function saveSessionOnLogin();
  native function loadStartupPage();
  native function saveExtraOnLogin();
  native function validateExtra();
  native function meetingDataToAddin(data);
  native function saveProperty(key, value);
  native function loadProperty(key);
})();
