// quenthApp.cameraInternal: one opened camera, named by the first argument {camIdx}. The page
// calls these as quenthApp.cameraInternal.<name>.
(function () {
  native function getSupportedModes(camera);
  native function initializeCamera(camera, width, height, frameRate);
  // handler(width, height, bgraArrayBuffer): the next frame comes once the handler has returned.
  native function setRawBitmapHandler(camera, handler);
  native function setCompressorParams(camera, codecName, bandwidth, keyFrameInterval, quality);
  native function setImageFlip(camera, horizontal, vertical);
  native function getHFlip(camera);
  native function getVFlip(camera);
  native function startCamera(camera);
  native function stopCamera(camera, stopGatewayStream);
  native function pauseCamera(camera, paused);
  native function setTargetStreamId(camera, streamId);
  native function getTargetStreamId(camera);
})();
