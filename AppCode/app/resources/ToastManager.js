// quenthApp.ToastManager: toasts shown by the browser process. Its natives take the manager
// object first; QuenthToastManager passes itself. createToast and createTimedToast give the
// toast's id (0 when none was made), for a QuenthToastWindow. Icon types: info, error, help,
// success, warning. The event handler is called with (id, part), part being "Button1",
// "Button2", "Message", "CloseButton" or "toastTimedOut".
var QuenthToastManager = (function () {
  native function initToastManager(manager);
  native function setEventHandler(manager, handler);
  native function closeAllToasts(manager);
  native function createToast(manager, title, message, messageClickable, firstLabel, secondLabel, icon);
  native function createTimedToast(manager, title, message, messageClickable, firstLabel, secondLabel, periodMs,
                                   unused1, unused2, icon);
  native function visibleToastCount(manager);

  var manager = {};
  manager.initToastManager = function () { return initToastManager(manager); };
  manager.setEventHandler = function (handler) { return setEventHandler(manager, handler); };
  manager.closeAllToasts = function () { return closeAllToasts(manager); };
  manager.createToast = function (title, message, messageClickable, firstLabel, secondLabel, icon) {
    return createToast(manager, title, message, messageClickable, firstLabel, secondLabel, icon);
  };
  manager.createTimedToast = function (title, message, messageClickable, firstLabel, secondLabel, periodMs, icon) {
    return createTimedToast(manager, title, message, messageClickable, firstLabel, secondLabel, periodMs,
                            undefined, undefined, icon);
  };
  manager.visibleToastCount = function () { return visibleToastCount(manager); };
  return manager;
})();
