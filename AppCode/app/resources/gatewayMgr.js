// quenthApp.gatewayMgr: publishing through the WebRTC media gateway. The three callbacks are
// called with one status code each.
(function () {
  // {appId, userId, reactiveMode, websocketFallback, forcedWebsocketFallback}
  native function initClient(parameters);
  // {gatewayUrl, deviceId, clientId, token}
  native function registerClient(parameters);
  native function unRegisterClient();
  native function setStreamClientStatusCallback(callback);
  native function setStreamClientConnStatusCallback(callback);
  native function setStreamClientIceStatusCallback(callback);
  native function setPublishedVideoMaxBitRate(bitRate);
  native function getPublisherStats(selector);
})();
