#include "extensions/ViewSnapshotSource.h"

#include "include/wrapper/cef_view_snapshot.h"

bool CViewSnapshotSource::captureWindow(TRecorderImage& image) {
  const int browser = browser_ ? browser_() : 0;
  if (browser == 0) return false;
  CefViewSnapshot snapshot;
  if (!CefTakeViewSnapshot(browser, snapshot, kSnapshotTimeoutMs)) return false;
  image.width = snapshot.width;
  image.height = snapshot.height;
  image.pixels = std::move(snapshot.pixels);
  return true;
}
