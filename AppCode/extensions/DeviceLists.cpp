#include "extensions/DeviceLists.h"

#include "media/AudioServices.h"
#include "media_audio/MicrophoneManager.h"
#include "media_camera/CameraManager.h"

#include <algorithm>

// Each list is refreshed before it is first read, so that a manager nobody refreshed yet does
// not count as a change at the first poll.
DeviceLists::DeviceLists(Managers managers) : managers_(std::move(managers)) {
  replace(cameras_, readCameras());
  replace(microphones_, readMicrophones());
  replace(speakers_, readSpeakers());
}

DeviceLists::Changes DeviceLists::poll() {
  Changes changes;
  changes.cameras = replace(cameras_, readCameras());
  changes.microphones = replace(microphones_, readMicrophones());
  changes.speakers = replace(speakers_, readSpeakers());
  return changes;
}

DeviceLists::Names DeviceLists::readCameras() {
  if (!managers_.cameras) return {};
  managers_.cameras->refreshCameras();
  return managers_.cameras->cameraNames(false);
}

DeviceLists::Names DeviceLists::readMicrophones() {
  if (!managers_.microphones) return {};
  managers_.microphones->refreshMicrophones();
  return managers_.microphones->getMicrophoneNames();
}

DeviceLists::Names DeviceLists::readSpeakers() {
  if (!managers_.speakers) return {};
  managers_.speakers->refreshDevices();
  return managers_.speakers->getSpeakerNames();
}

bool DeviceLists::replace(Names& stored, Names fresh) {
  std::sort(fresh.begin(), fresh.end());
  if (fresh == stored) return false;
  stored = std::move(fresh);
  return true;
}
