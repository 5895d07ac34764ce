// The Microphone script class's capture and codec settings, read from and set on the device
// behind the script object; an object without a device reads 0, false or null and ignores sets.
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/EnhancedAudioEngine.h"
#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneInstance.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/sound/SoundTransformGlue.h"
#include "zvmglueNatives.h"

namespace {

Microphone* DeviceOf(ScriptObject* self) {
    MicrophoneInstance* instance = reinterpret_cast<MicrophoneObject*>(self)->instance();
    return instance != nullptr ? instance->microphone() : nullptr;
}

// Enhanced audio is in use: switched on and its engine made.
bool EnhancedInUse() {
    EnhancedMicrophoneManager& manager = EnhancedMicrophoneManager::Get();
    return manager.IsEnhanced() && manager.engine() != nullptr;
}

}  // namespace

namespace zvmglue {

int32_t Microphone__enhancedMode(ZvmCore*, ScriptObject*) {
    return EnhancedInUse() ? EnhancedMicrophoneManager::Get().EngineOptions().mode : 0;
}

int32_t Microphone__enhancedEchoPath(ZvmCore*, ScriptObject*) {
    return EnhancedMicrophoneManager::Get().EngineOptions().echoPath;
}

bool Microphone__enhancedNonLinear(ZvmCore*, ScriptObject*) {
    return EnhancedMicrophoneManager::Get().EngineOptions().nonLinearProcessing;
}

int32_t Microphone__voiceDetected(ZvmCore*, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    return device != nullptr ? device->voiceDetected() : -1;
}

void Microphone__setEnhanced(ZvmCore*, ScriptObject*, int32_t mode, int32_t echoPath, bool nonLinear) {
    EnhancedMicrophoneManager& manager = EnhancedMicrophoneManager::Get();
    EchoCancellingEngine::Options options = manager.EngineOptions();
    if (mode > 0) options.mode = mode;
    if (echoPath > 0) options.echoPath = echoPath;
    options.nonLinearProcessing = nonLinear;
    manager.SetEngineOptions(options);
}

void Microphone__getTransform(ZvmCore*, ScriptObject* self, ScriptObject* transform) {
    MicrophoneInstance* instance = reinterpret_cast<MicrophoneObject*>(self)->instance();
    if (instance != nullptr && transform != nullptr)
        FromSoundTransformRecord(reinterpret_cast<SoundTransformObject*>(transform), instance->soundTransform());
}

void Microphone__setTransform(ZvmCore*, ScriptObject* self, ScriptObject* transform) {
    MicrophoneInstance* instance = reinterpret_cast<MicrophoneObject*>(self)->instance();
    if (instance == nullptr || transform == nullptr) return;
    SoundXform record;
    ToSoundTransformRecord(reinterpret_cast<SoundTransformObject*>(transform), &record);
    instance->SetSoundTransform(record);
}

void Microphone__setRate(ZvmCore*, ScriptObject* self, int32_t khz) {
    if (Microphone* device = DeviceOf(self)) device->SetRate(khz);
}

double Microphone_getGain(ZvmCore*, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    return device != nullptr ? device->gain() : 0;
}

void Microphone_setGain(ZvmCore*, ScriptObject* self, double gain) {
    if (Microphone* device = DeviceOf(self)) device->SetGain(gain);
}

String* Microphone_getCodec(ZvmCore* core, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    if (device == nullptr) return nullptr;
    const std::string codec = device->codec();
    return core->newStringUTF8(codec.data(), int32_t(codec.size()));
}

bool Microphone__setCodec(ZvmCore*, ScriptObject* self, String* name) {
    Microphone* device = DeviceOf(self);
    if (device == nullptr || name == nullptr) return false;
    StringUtf8Buffer text(name);
    return device->SetCodec(std::string(text.c_str(), size_t(text.length())));
}

int32_t Microphone_getFramesPerPacket(ZvmCore*, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    return device != nullptr ? device->framesPerPacket() : 0;
}

void Microphone_setFramesPerPacket(ZvmCore*, ScriptObject* self, int32_t frames) {
    if (Microphone* device = DeviceOf(self)) device->SetFramesPerPacket(frames);
}

int32_t Microphone_getEncodeQuality(ZvmCore*, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    return device != nullptr ? device->encodeQuality() : 0;
}

void Microphone_setEncodeQuality(ZvmCore*, ScriptObject* self, int32_t quality) {
    if (Microphone* device = DeviceOf(self)) device->SetEncodeQuality(quality);
}

int32_t Microphone_getNoiseSuppressionLevel(ZvmCore*, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    return device != nullptr ? device->noiseSuppressionLevel() : 0;
}

void Microphone_setNoiseSuppressionLevel(ZvmCore*, ScriptObject* self, int32_t level) {
    Microphone* device = DeviceOf(self);
    if (device == nullptr) return;
    device->SetNoiseSuppressionLevel(level);
    // The engine's denoiser follows: on for a negative level.
    if (EnhancedInUse()) {
        EnhancedMicrophoneManager& manager = EnhancedMicrophoneManager::Get();
        EchoCancellingEngine::Options options = manager.EngineOptions();
        options.noiseSuppression = level < 0;
        manager.SetEngineOptions(options);
    }
}

bool Microphone_getEnableVAD(ZvmCore*, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    return device != nullptr && device->enableVAD();
}

void Microphone_setEnableVAD(ZvmCore*, ScriptObject* self, bool on) {
    if (Microphone* device = DeviceOf(self)) device->SetEnableVAD(on);
}

void Microphone_setSilenceLevel(ZvmCore*, ScriptObject* self, double level, int32_t timeout) {
    if (Microphone* device = DeviceOf(self)) device->SetSilenceLevel(level, timeout);
}

double Microphone_getSilenceLevel(ZvmCore*, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    return device != nullptr ? device->silenceLevel() : 0;
}

int32_t Microphone_getSilenceTimeout(ZvmCore*, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    return device != nullptr ? device->silenceTimeout() : 0;
}

void Microphone_setUseEchoSuppression(ZvmCore*, ScriptObject* self, bool on) {
    if (Microphone* device = DeviceOf(self)) device->SetUseEchoSuppression(on, true);
}

bool Microphone_getUseEchoSuppression(ZvmCore*, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    return device != nullptr && device->useEchoSuppression();
}

// A microphone the participant refused hears nothing: -1.
double Microphone_getActivityLevel(ZvmCore* core, ScriptObject* self) {
    Microphone* device = DeviceOf(self);
    if (device == nullptr) return 0;
    return Microphone_getMuted(core, self) ? -1 : device->GetActivityLevel();
}

}  // namespace zvmglue
