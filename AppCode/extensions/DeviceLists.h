// The sorted names of the cameras, microphones and speakers as one device-change monitor last
// saw them, and the poll that refreshes them and says which lists changed. Lists are compared
// after sorting, so a device list that only comes back in another order is no change.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ICameraManager;
class IMicrophoneManager;
class ISpeakerManager;

class DeviceLists {
 public:
  struct Managers {
    std::shared_ptr<ICameraManager> cameras;
    std::shared_ptr<IMicrophoneManager> microphones;
    std::shared_ptr<ISpeakerManager> speakers;
  };
  struct Changes {
    bool cameras = false;
    bool microphones = false;
    bool speakers = false;
    bool any() const { return cameras || microphones || speakers; }
  };

  // Refreshes and reads the first lists; a missing manager gives an empty list.
  explicit DeviceLists(Managers managers);
  Changes poll();

 private:
  using Names = std::vector<std::wstring>;
  Names readCameras();
  Names readMicrophones();
  Names readSpeakers();
  // Replaces `stored` with `fresh` sorted; whether they differed.
  static bool replace(Names& stored, Names fresh);

  Managers managers_;
  Names cameras_;
  Names microphones_;
  Names speakers_;
};
