// Puts the playback sessions and the speaker manager behind the application's audio service
// factories (media/AudioServices.h); the application calls it once at start-up.
#pragma once

void installMediaAudioServices();
