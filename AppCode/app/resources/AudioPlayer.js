// quenthApp.AudioPlayer: the speakers, the one meeting audio plays on (chosen by name or index),
// and the number of late packets per received stream ({streamId, delayCount}).
var quenthApp;
if (!quenthApp) quenthApp = {};
if (!quenthApp.AudioPlayer) quenthApp.AudioPlayer = {};
(function() {
  var player = quenthApp.AudioPlayer;
  native function getDevicesCount();
  native function getDevicesNames();
  native function getDefaultDeviceName();
  native function setDefaultAudioPlayer(speaker);
  native function getDelayedAudioPacketCounts();
  player.getDevicesCount = getDevicesCount;
  player.getDevicesNames = getDevicesNames;
  player.getDefaultDeviceName = getDefaultDeviceName;
  player.setDefaultAudioPlayer = setDefaultAudioPlayer;
  player.getDelayedAudioPacketCounts = getDelayedAudioPacketCounts;
})();
