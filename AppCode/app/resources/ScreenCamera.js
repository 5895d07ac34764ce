// quenthApp.ScreenCamera: the screen camera, named by the first argument {camId}. The page calls
// these as quenthApp.ScreenCamera.<name>.
(function () {
  native function getScreenCameraDimension(camera);
  native function setOutputDimension(camera, width, height);
  // onBitmap(width, height, rgbaArrayBuffer, cursor), onCompressed(keyFrame, arrayBuffer),
  // onCanvasReset(width, height), onEvent(text): frames come one at a time, at the page's pace.
  native function startScreenCamera(camera, frameRate, onBitmap, onCompressed, onCanvasReset, onEvent);
  native function stopScreenCamera(camera);
  native function pauseScreenCamera(camera, paused);
  native function setCompressorParams(camera, codecName, bandwidth, keyFrameInterval, quality);
  native function setCompressedDataHandler(camera, onCompressed);
  native function setTargetStreamId(camera, streamId);
  native function getTargetStreamId(camera);
  native function getDisplayCursorImageFlag(camera);
  native function setDisplayCursorImageFlag(camera, show);
  native function getWantLoopbackImage(camera);
  native function setWantLoopbackImage(camera, want);
  // Remote control: x and y are fractions of the shared area.
  native function onMouseMove(camera, x, y);
  native function onMouseDown(camera, x, y);
  native function onMouseUp(camera, x, y);
  native function onRightMouseDown(camera, x, y);
  native function onRightMouseUp(camera, x, y);
  native function onCenterMouseDown(camera, x, y);
  native function onCenterMouseUp(camera, x, y);
  native function onKeyUp(camera, keyCode);
  native function onKeyDown(camera, keyCode);
  native function pasteText(camera, text);
  native function setControllerInfo(camera, controlling, name);
  native function setCursorMsgProps(camera, name, intervalMs);
  native function getCursorMsgProps(camera);
  native function enableSmartCrop(camera);
})();
