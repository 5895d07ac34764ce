// quenthApp.demoMeeting, for the demo meeting's pages only: what the meeting connection sent and
// received ({videoSent, audioSent, framesReceived, audioReceived}), and the page's report (a JSON
// text) to the program.
(function() {
  native function mediaCounts();
  native function report(text);
})();
