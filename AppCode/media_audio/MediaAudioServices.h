// Puts the playback sessions and the speaker manager behind the application's audio service
// factories (media/AudioServices.h) and sends the audio components' log lines to the
// application's log; the application calls it once at start-up.
#pragma once

void installMediaAudioServices();
