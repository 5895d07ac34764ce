// quenthApp.MeetingConnection: the meeting's media connection. The page sends connection, stream
// and shared-object commands as objects ({type: "NCFunc" | "NSFunc" | "SOFunc", ...}) and hears
// the connection's events through its data handler and decoded video frames through its image
// handler (an array of {streamId, cx, cy, buffer}).
(function() {
  native function handleCommand(command);
  native function setVolume(volume, streamId);
  native function supportedTypes();
  native function setType(typeName);
  native function destroyConnection();
  native function hasConnection();
  native function connectionType();
  native function sendAudioData(streamId, base64Audio);
  native function setDataHandler(handler);
  native function setImageHandler(handler);
  native function getAudioActivityLevels();
  native function getBufferredAvCounts();
  native function getConnectionStatistics();
  native function startProcessMonitoring();
  native function stopProcessMonitoring();
})();
