// Stand-ins for the application's extensions, for the demo meeting's page in a browser without
// them: a meeting server that accepts everything at once (or, with window.silentServer, never
// answers), a camera and a microphone that give one frame and one level, and frames from the far
// end as the test's page asks for them. What the page reported collects in window.reports.
(function() {
  var image = null, data = null;
  window.reports = [];
  // The far end's frames the page is given once it plays: set by the test's page.
  window.farFrames = [];
  // The bytes of the given pixels, each four bytes in the order of the frame's source: the
  // camera's [b, g, r, a], the meeting connection's [r, g, b, a].
  window.bgra = window.rgba = function(pixels) {
    var out = new Uint8Array(pixels.length * 4);
    for (var i = 0; i < pixels.length; ++i) out.set(pixels[i], i * 4);
    return out.buffer;
  };
  // The statuses of the stream played, told one after the other once the page plays.
  window.playStatuses = [];
  window.silentServer = false;
  window.localFrame = null;
  function later(fn) { setTimeout(fn, 10); }
  window.quenthApp = {
    MeetingConnection: {
      setImageHandler: function(h) { image = h; },
      setDataHandler: function(h) { data = h; },
      getAudioActivityLevels: function() { return {demo: 42}; },
      handleCommand: function(c) {
        if (c.method === 'connect' && window.silentServer) {
          // No answer at all.
        } else if (c.method === 'connect') {
          later(function() { data({type: 'NCSink', method: 'onStatus', status: {code: 'NetConnection.Connect.Success'}}); });
        } else if (c.method === 'createNetStream') {
          later(function() { data({nsId: c.nsId, method: 'onStatus', status: {code: 'Success'}}); });
        } else if (c.method === 'publish') {
          later(function() { data({nsId: c.nsId, method: 'onStatus', status: {code: 'NetStream.Publish.Start'}}); });
        } else if (c.method === 'play') {
          window.farFrames.forEach(function(batch, i) { setTimeout(function() { image(batch); }, 20 + 20 * i); });
          window.playStatuses.forEach(function(code, i) {
            setTimeout(function() { data({nsId: c.nsId, method: 'onStatus', status: {code: code}}); }, 20 + 20 * i);
          });
        }
        return true;
      }
    },
    demoMeeting: {
      mediaCounts: function() { return {videoSent: 5, audioSent: 6, framesReceived: 7, audioReceived: 8}; },
      report: function(text) { window.reports.push(JSON.parse(text)); return true; }
    },
    cameraMgr: {
      refreshCameras: function() { return true; },
      cameraNames: function() { return ['Test camera']; },
      createCamera: function() { return true; }
    },
    cameraInternal: {
      initializeCamera: function() { return true; },
      setRawBitmapHandler: function(cam, handler) {
        if (window.localFrame) later(function() { handler(window.localFrame.cx, window.localFrame.cy, window.localFrame.buffer); });
        return true;
      },
      startCamera: function() { return true; },
      setCompressorParams: function() { return false; },
      setTargetStreamId: function() { return true; },
      stopCamera: function() { return true; }
    },
    MicrophoneMgr: {
      refreshMicrophones: function() { return true; },
      createMicrophone: function() { return true; },
      getDefaultMicName: function() { return 'Test microphone'; },
      getMicrophoneCount: function() { return 1; },
      getMicrophoneName: function() { return 'Test microphone'; }
    },
    Microphone: {
      setMicrophoneCodec: function() { return true; },
      setTargetStreamId: function() { return true; },
      startMicrophone: function() { return true; },
      stopMicrophone: function() { return true; },
      setActivityLevelCallback: function(mic, cb) { later(function() { cb(37); }); return true; }
    }
  };
})();
