#pragma once

// Microphones set to AAC encode through the offline recorder's AAC encoder.
void InstallMicrophoneAacEncoder();
