// The owned byte buffer now lives below the application, where the audio stages use it too.
#pragma once

#include "audio_base/Buffer.h"
