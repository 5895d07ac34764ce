// quenthApp.cameraMgr: the participant's cameras. The declarations stay inside this scope; the
// page calls them as quenthApp.cameraMgr.<name>.
(function () {
  // Holds back startCamera while a stopped camera has not yet let its device go.
  native function setRetryCameraStart();
  native function hasScreenCamera();
  native function cameraCount(includeScreenCamera);
  native function cameraNames(includeScreenCamera);
  native function refreshCameras();
  // camera: {camName, camIdx, bWebrtc}
  native function createCamera(camera);
})();
