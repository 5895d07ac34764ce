// The demo meeting, one page per role: the publisher shows its camera at once, connects, and
// publishes the camera (VP6) and the microphone (Nellymoser) on its stream; the player plays its
// stream (the publisher's, or another person's), counts what arrives and measures the round trip
// of a call through the server. The program opens the player's page first and the publisher's
// once the player plays. Both write their progress to the console (the program's log), report
// each change of their connection's or stream's status at once (the program tells it on
// standard error), give up on a server that does not answer their connection within `answer`
// seconds, and report their counts every second and when their time is up or their window
// closes (seconds=0: no time). Where the page has elements to show them in, each draws its video
// on a canvas (the publisher its camera, the player what arrives) and shows the audio level and
// what it did in sentences under it.
(function() {
  var app = quenthApp;
  var mc = app.MeetingConnection;
  var kStreamId = 'demo';
  var kCamera = {camName: '', camIdx: 0, bWebrtc: false};
  var kMicrophone = {micIdx: -1, micName: ''};
  var kWidth = 320, kHeight = 240, kFrameRate = 15;
  var kVp6BitRate = 300000, kKeyFrameInterval = 30, kQuality = 90;
  var kPingIntervalMs = 500, kProgressIntervalMs = 1000, kLogEveryReports = 5, kDefaultAnswerSeconds = 10;
  var kPlayRetryMs = 500;
  // A player that got nothing for this long (quiet=N in its address) says so.
  var kDefaultQuietSeconds = 3;

  function parameters() {
    var out = {};
    var query = String(document.URL).split('?')[1] || '';
    query.split('&').forEach(function(pair) {
      var eq = pair.indexOf('=');
      if (eq > 0) out[pair.substring(0, eq)] = decodeURIComponent(pair.substring(eq + 1));
    });
    return out;
  }

  var p = parameters();
  var role = p.role === 'player' ? 'player' : 'publisher';
  var seconds = Number(p.seconds) || 0;
  var answerSeconds = Number(p.answer) || kDefaultAnswerSeconds;
  var quietSeconds = Number(p.quiet) || kDefaultQuietSeconds;
  var startedAt = Date.now();
  var framesSeen = 0, lastFrameSize = '';
  var roundTrips = [];
  var ended = false;
  // The last statuses, the connection's reason for a failure, the microphone started.
  var connection = '', reason = '', streamStatus = '', micStarted = '';
  // The player: when something last arrived (or the play started), and how much had by then.
  var lastArrivalAt = 0, arrivedCount = -1;

  function log(text) { console.log('demo ' + role + ': ' + text); }

  // The page's view, made at its first use; none without a document that makes elements.
  var kMaxSide = 4096;
  var view = null;
  function theView() {
    if (view || typeof document.createElement !== 'function') return view;
    var root = document.body || document.documentElement;
    if (!root) return null;
    function add(tag, id) {
      var element = document.createElement(tag);
      element.id = id;
      root.appendChild(element);
      return element;
    }
    var title = role === 'player' ? 'Far end' : 'Local camera';
    document.title = title;
    add('h1', 'heading').textContent = title;
    var canvas = add('canvas', role === 'player' ? 'farVideo' : 'localVideo');
    canvas.width = kWidth;
    canvas.height = kHeight;
    view = {canvas: canvas, context: canvas.getContext ? canvas.getContext('2d') : null, image: null,
            level: add('p', 'audioLevel'), summary: add('pre', 'summary')};
    // Sentences wrap in the window.
    view.summary.style.whiteSpace = 'pre-wrap';
    return view;
  }

  // A frame of width x height pixels, BGRA (the camera's) or RGBA (the far end's, as the meeting
  // connection gives them); one of another size than its buffer holds is not drawn. True when drawn.
  function draw(width, height, pixels, rgba) {
    var v = theView();
    if (!v || !v.context || !pixels) return false;
    if (!(width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide)) return false;
    var src = new Uint8Array(pixels);
    if (src.length < width * height * 4) return false;
    if (v.canvas.width !== width || v.canvas.height !== height || !v.image) {
      v.canvas.width = width;
      v.canvas.height = height;
      v.image = v.context.createImageData(width, height);
    }
    var dst = v.image.data, red = rgba ? 0 : 2, blue = rgba ? 2 : 0;
    for (var i = 0; i < dst.length; i += 4) {
      dst[i] = src[i + red];
      dst[i + 1] = src[i + 1];
      dst[i + 2] = src[i + blue];
      dst[i + 3] = 255;
    }
    v.context.putImageData(v.image, 0, 0);
    return true;
  }

  function showLevel(text) {
    var v = theView();
    if (v) v.level.textContent = text;
  }
  function showSummary(text) {
    var v = theView();
    if (v) v.summary.textContent = text;
  }

  function command(c) {
    var ok = mc.handleCommand(c);
    if (!ok && c.method !== 'call' && c.method !== 'send') log(c.type + ' ' + c.method + ' refused');
    return ok;
  }

  function median(list) {
    if (!list.length) return null;
    var sorted = list.slice().sort(function(a, b) { return a - b; });
    return sorted[Math.floor(sorted.length / 2)];
  }

  function report(final) {
    var counts = app.demoMeeting.mediaCounts();
    var arrived = counts.framesReceived + counts.audioReceived;
    if (arrived !== arrivedCount) {
      arrivedCount = arrived;
      lastArrivalAt = Date.now();
    }
    var r = {role: role, final: final, videoSent: counts.videoSent, audioSent: counts.audioSent,
             framesReceived: counts.framesReceived, audioReceived: counts.audioReceived,
             roundTripMs: median(roundTrips), connection: connection, reason: reason,
             stream: streamStatus, microphone: micStarted};
    app.demoMeeting.report(JSON.stringify(r));
    return r;
  }

  // Runs the steps in order; the name of the first that fails, or null.
  function firstFailing(steps) {
    for (var i = 0; i < steps.length; ++i) {
      if (!steps[i][1]()) return steps[i][0];
    }
    return null;
  }

  // The camera on the page from the start; what it takes goes to the stream once it publishes.
  var cameraFailed = null;
  function startCamera() {
    var mgr = app.cameraMgr, cam = app.cameraInternal;
    mgr.refreshCameras();
    var names = mgr.cameraNames(false) || [];
    kCamera.camName = names.length ? names[0] : '';
    cameraFailed = firstFailing([
      ['createCamera', function() { return mgr.createCamera(kCamera); }],
      ['initializeCamera', function() { return cam.initializeCamera(kCamera, kWidth, kHeight, kFrameRate); }],
      // Frames for the page only when it can show them: each is a copy.
      ['setRawBitmapHandler', function() { return !theView() || cam.setRawBitmapHandler(kCamera, draw); }],
      ['startCamera', function() { return cam.startCamera(kCamera); }]
    ]);
    log('camera "' + kCamera.camName + '" ' + (cameraFailed ? 'did not start: ' + cameraFailed + ' failed' : 'started'));
  }

  function startCapture() {
    var cam = app.cameraInternal;
    var camFailed = cameraFailed || firstFailing([
      // Its answer says nothing of success: the camera always answers false.
      ['setCompressorParams', function() {
        cam.setCompressorParams(kCamera, 'vp6', kVp6BitRate, kKeyFrameInterval, kQuality);
        return true;
      }],
      ['setTargetStreamId', function() { return cam.setTargetStreamId(kCamera, kStreamId); }]
    ]);
    if (camFailed && !cameraFailed) log('camera "' + kCamera.camName + '" does not publish: ' + camFailed + ' failed');
    var mics = app.MicrophoneMgr, mic = app.Microphone;
    mics.refreshMicrophones();
    var micFailed = firstFailing([
      ['createMicrophone', function() { return mics.createMicrophone(kMicrophone, false); }],
      ['setMicrophoneCodec', function() { return mic.setMicrophoneCodec(kMicrophone, 'nelly'); }],
      ['setTargetStreamId', function() { return mic.setTargetStreamId(kMicrophone, kStreamId); }],
      ['startMicrophone', function() { return mic.startMicrophone(kMicrophone); }]
    ]);
    var micName = mics.getDefaultMicName() || (mics.getMicrophoneCount() ? mics.getMicrophoneName(0) : '');
    log('microphone "' + micName + '" ' +
        (micFailed ? 'did not start: ' + micFailed + ' failed' : 'started'));
    if (!micFailed) {
      micStarted = micName;
      report(false);
      if (theView()) {
        mic.setActivityLevelCallback(kMicrophone, function(level) { showLevel('Microphone level: ' + level + '.'); });
      }
    }
  }

  function stopCapture() {
    if (role !== 'publisher') return;
    app.cameraInternal.stopCamera(kCamera);
    app.Microphone.stopMicrophone(kMicrophone);
  }

  function play() {
    command({type: 'NSFunc', nsId: kStreamId, method: 'play', streamName: p.stream, live: true});
  }

  function onStream(e) {
    var code = e.status ? e.status.code : '';
    if (e.method === 'onStatus') {
      log('stream ' + code);
      if (code && code !== 'Success' && !ended) {
        if (code === 'NetStream.Play.Start') lastArrivalAt = Date.now();
        streamStatus = code;
        showReport(report(false));
      }
    }
    if (code === 'Success') {
      if (role === 'publisher') command({type: 'NSFunc', nsId: kStreamId, method: 'publish', streamName: p.stream});
      else play();
    } else if (code === 'NetStream.Publish.Start') {
      startCapture();
    } else if (code === 'NetStream.Play.StreamNotFound' || code === 'NetStream.Play.Failed') {
      setTimeout(play, kPlayRetryMs);
    }
  }

  // The round trip: a call every server answers (the stream creation's), timed from the call to
  // its answer, on the player's connection; a few of them are enough.
  var pings = {}, nextPing = 0, kMaxPings = 20;
  function ping() {
    if (nextPing >= kMaxPings) return;
    var id = 'demoPing' + (nextPing++);
    pings[id] = Date.now();
    command({type: 'NCFunc', method: 'call', 'method-name': 'createStream', responderId: id, params: []});
  }
  function onResponder(e) {
    var sentAt = pings[e.responderId];
    if (sentAt === undefined) return;
    delete pings[e.responderId];
    if (e.responseType === 'result') roundTrips.push(Date.now() - sentAt);
  }

  mc.setImageHandler(function(frames) {
    framesSeen += frames.length;
    var last = frames[frames.length - 1];
    if (last && draw(last.cx, last.cy, last.buffer, true)) lastFrameSize = last.cx + 'x' + last.cy;
  });

  // Whole seconds the playing player has received nothing, or 0 while media arrives.
  function quietFor() {
    if (role !== 'player' || !lastArrivalAt) return 0;
    if (streamStatus !== 'NetStream.Play.Start' && streamStatus !== 'NetStream.Play.UnpublishNotify') return 0;
    var quiet = Math.floor((Date.now() - lastArrivalAt) / 1000);
    return quiet >= quietSeconds ? quiet : 0;
  }

  // The far end's audio level, of the stream played; none while nothing arrives.
  function showReceivedLevel() {
    if (role !== 'player' || !theView()) return;
    if (quietFor()) {
      showLevel('Far end level: nothing arriving.');
      return;
    }
    var levels = mc.getAudioActivityLevels();
    var level = levels ? levels[kStreamId] : undefined;
    if (level !== undefined) showLevel('Far end level: ' + level + '.');
  }
  mc.setDataHandler(function(e) {
    if (e.type === 'NCSink' && e.method === 'onStatus') {
      var code = e.status.code;
      log('connection ' + code + (e.status.reason ? ' (' + e.status.reason + ')' : ''));
      if (!ended) {
        connection = code;
        reason = e.status.reason || '';
        showReport(report(false));
      }
      if (code === 'NetConnection.Connect.Success') {
        command({type: 'NCFunc', method: 'createNetStream', nsId: kStreamId});
      }
      if (code === 'NetConnection.Connect.Success' && role === 'player') setInterval(ping, kPingIntervalMs);
    } else if (e.type === 'NCSink' && e.method === 'onResponder') {
      onResponder(e);
    } else if (e.nsId === kStreamId) {
      onStream(e);
    }
  });

  function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }
  // What the page did, in sentences.
  function summary(r) {
    if (role === 'publisher') {
      return 'Sent ' + plural(r.videoSent, 'video frame', 'video frames') + ' and ' +
          plural(r.audioSent, 'audio block', 'audio blocks') + ' on the stream ' + p.stream + '.';
    }
    return 'Received ' + plural(r.framesReceived, 'video frame', 'video frames') +
        (lastFrameSize ? ' of ' + lastFrameSize + ' pixels' : '') + ' and ' +
        plural(r.audioReceived, 'audio block', 'audio blocks') + ' from the stream ' + p.stream + '.' +
        (r.roundTripMs === null ? ' The round trip through the server is not measured yet.'
                                : ' The round trip through the server takes ' + r.roundTripMs + ' ms.') +
        (quietFor() ? ' Nothing has arrived for ' + plural(quietFor(), 'second', 'seconds') + '.' : '');
  }
  // What the server's status codes mean, in the words the window shows; the codes themselves go
  // to the program's standard error only.
  var kConnectionEnds = {
    'NetConnection.Connect.Failed': 'The connection to the meeting server failed',
    'NetConnection.Connect.Rejected': 'The meeting server refused the connection',
    'NetConnection.Connect.Closed': 'The meeting server closed the connection',
    'NetConnection.Connect.AppShutdown': 'The meeting server shut its application down',
    'NetConnection.Connect.InvalidApp': 'The meeting server has no such application',
    'NetConnection.Connect.IdleTimeOut': 'The meeting server closed the connection as idle',
    'NetConnection.Connect.LocalClosed': 'This page closed its connection'
  };
  var kStreamStates = {
    'NetStream.Publish.Start': 'Publishing the stream {stream}.',
    'NetStream.Play.Start': 'Playing the stream {stream}.',
    'NetStream.Play.Reset': 'Playing the stream {stream} from its start.',
    'NetStream.Play.PublishNotify': 'The other side started publishing the stream {stream}.',
    'NetStream.Play.UnpublishNotify': 'The other side left: the stream {stream} is no longer published.',
    'NetStream.Play.Stop': 'The stream {stream} stopped playing.',
    'NetStream.Play.StreamNotFound': 'No stream named {stream} is published on this server yet.',
    'NetStream.Play.Failed': 'Playing the stream {stream} failed.',
    'NetStream.Play.InsufficientBW': 'The connection is too slow for the stream {stream}.',
    'NetStream.Publish.BadName': 'The stream name {stream} is already published on this server.',
    'NetStream.Publish.Denied': 'The server does not let this client publish the stream {stream}.',
    'NetStream.Publish.Failed': 'Publishing the stream {stream} failed.',
    'NetStream.Publish.Idle': 'The stream {stream} is published but nothing is sent on it.',
    'NetStream.Unpublish.Success': 'The stream {stream} is no longer published.',
    'NetStream.Buffer.Empty': 'Waiting for more of the stream {stream}.',
    'NetStream.Buffer.Full': 'Playing the stream {stream}.',
    'NetStream.Failed': 'The stream {stream} failed.'
  };
  function connectionSentence(r) {
    if (r.connection === 'NetConnection.Connect.Success') return 'Connected to the meeting server.';
    if (r.connection) {
      var end = kConnectionEnds[r.connection] || 'The connection to the meeting server ended';
      return end + (r.reason ? ': ' + r.reason : '') + '.';
    }
    if (r.reason) return r.reason.charAt(0).toUpperCase() + r.reason.slice(1) + '.';
    return 'Connecting to the meeting server.';
  }
  function streamSentence(r) {
    if (!r.stream) return '';
    var sentence = kStreamStates[r.stream] || 'The server says something this page does not know about the stream {stream}.';
    return '\n' + sentence.replace('{stream}', p.stream);
  }
  function showReport(r) {
    if (!theView()) return;
    showSummary(summary(r) + '\n' + connectionSentence(r) + streamSentence(r) +
                (r.final ? '\nThe meeting is over.' : ''));
  }

  // The page's last report, once: when its time is up or its window closes.
  function end(why) {
    if (ended) return;
    stopCapture();
    ended = true;
    showReport(report(true));
    log(why + ' after ' + (Date.now() - startedAt) + ' ms');
  }

  var reports = 0;
  setInterval(function() {
    if (ended) return;
    var r = report(false);
    // Without a time the log gets a line every few reports.
    if (seconds > 0 || reports++ % kLogEveryReports === 0) log(summary(r));
    showReport(r);
    showReceivedLevel();
  }, kProgressIntervalMs);
  if (seconds > 0) setTimeout(function() { end('time is up'); }, seconds * 1000);
  if (typeof window.addEventListener === 'function') {
    window.addEventListener('beforeunload', function() { end('window closed'); });
  }
  // A server that never answers: the reason is named, and the program ends the meeting.
  setTimeout(function() {
    if (ended || connection) return;
    reason = 'no answer from the server within ' + answerSeconds + ' s';
    log('connection: ' + reason);
    showReport(report(false));
  }, answerSeconds * 1000);

  theView();
  if (role === 'publisher') startCamera();
  showReport(report(false));
  log('connecting');
  command({type: 'NCFunc', method: 'connect', url: p.server, params: {}});
})();
