// quenthApp.MicrophoneMgr: the participant's microphones, and a microphone object for one of them.
// A microphone is named by a descriptor {micIdx: index (-1 for the system default), micName: name}.
var quenthApp;
if (!quenthApp) quenthApp = {};
if (!quenthApp.MicrophoneMgr) quenthApp.MicrophoneMgr = {};
(function() {
  var mgr = quenthApp.MicrophoneMgr;
  native function refreshMicrophones();
  native function getMicrophoneCount();
  native function hasDesktopMicrophone();
  native function getMicrophoneName(index);
  native function getDefaultMicName();
  native function createMicrophone(mic, useGateway);
  native function stopLocalRecordingplayback();
  mgr.refreshMicrophones = refreshMicrophones;
  mgr.getMicrophoneCount = getMicrophoneCount;
  mgr.hasDesktopMicrophone = hasDesktopMicrophone;
  mgr.getMicrophoneName = getMicrophoneName;
  mgr.getDefaultMicName = getDefaultMicName;
  mgr.createMicrophone = createMicrophone;
  mgr.stopLocalRecordingplayback = stopLocalRecordingplayback;
})();
