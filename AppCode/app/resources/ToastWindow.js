// quenthApp.ToastWindow: one toast, named by the id that QuenthToastManager gave. Its natives
// take the toast window object first.
function QuenthToastWindow(toastWindowId) {
  this.toastWindowId = toastWindowId;
}

(function () {
  native function initToastWindow(toastWindow);
  native function showToast(toastWindow);
  native function removeToast(toastWindow);

  QuenthToastWindow.prototype.initToastWindow = function () { return initToastWindow(this); };
  QuenthToastWindow.prototype.showToast = function () { return showToast(this); };
  QuenthToastWindow.prototype.removeToast = function () { return removeToast(this); };
})();
