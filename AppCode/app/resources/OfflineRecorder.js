// quenthApp.OfflineRecorder: records the meeting window with the meeting's audio into a movie.
// start({selectedResolution: 480|600|720|1080, selectedFPS, selectedBandwidth (kbit/s), finalPath,
// isRecordSilently}); the completed handler receives {filename, size ("12.34MB", "" when
// discarded), fps}.
var quenthApp;
if (!quenthApp) quenthApp = {};
if (!quenthApp.OfflineRecorder) quenthApp.OfflineRecorder = {};
(function() {
  var recorder = quenthApp.OfflineRecorder;
  native function start(settings);
  native function stop(discard);
  native function closeRecApp();
  native function pause(paused);
  native function getDefaultFilepath();
  native function selectFinalPath(suggestion);
  native function setProgressEventHandler(handler);
  native function setCompletedEventHandler(handler);
  recorder.start = start;
  recorder.stop = stop;
  recorder.closeRecApp = closeRecApp;
  recorder.pause = pause;
  recorder.getDefaultFilepath = getDefaultFilepath;
  recorder.selectFinalPath = selectFinalPath;
  recorder.setProgressEventHandler = setProgressEventHandler;
  recorder.setCompletedEventHandler = setCompletedEventHandler;
})();
