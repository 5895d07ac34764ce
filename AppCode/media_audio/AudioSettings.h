// The configuration the audio devices read: whether echo cancelling is on (section "Audio", key
// "UseAEC" of quenth.cfg; only the exact text "false" turns it off).
#pragma once

#include <functional>
#include <string>

class CAudioSettings {
 public:
  static bool useEchoCanceller();
  // Tests put the value of the key in place of the file; an empty function reads the file again.
  static void setUseAecSourceForTesting(std::function<std::wstring()> source);
};
