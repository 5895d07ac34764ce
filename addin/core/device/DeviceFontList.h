#pragma once

#include <string>
#include <vector>

// The names of the fonts the system offers, as the platform's device lists them. The platform
// sets its lister once, during static initialisation; without one the list is empty.
using DeviceFontLister = std::vector<std::string> (*)();

void SetDeviceFontLister(DeviceFontLister lister);
// Every available font's display name, without names starting with "." and the system's
// last-resort font; sorted, each name once.
std::vector<std::string> ListDeviceFonts();
