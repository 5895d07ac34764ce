// SoundMixer's natives and the spectrum.
#include "zvmglue/sound/SoundMixerGlue.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/player/PlayerSound.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundChannel.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LoaderRequest.h"
#include "zvmglue/sound/SoundTransformGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kHalf = 512;
constexpr int32_t kValues = 256;
constexpr int32_t kFftSize = 2048;
// Code that may not reach the stage owner's content changes no player-wide setting.
constexpr int32_t kStageOwnerError = 2070;

// In-place radix-2 decimation in time: bit reversal, then butterflies with the twiddle factor
// advanced by its recurrence.
void Transform(double* re, double* im) {
    for (int32_t i = 1, j = 0; i < kFftSize; ++i) {
        int32_t bit = kFftSize >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int32_t size = 2; size <= kFftSize; size <<= 1) {
        double theta = 2 * M_PI / size;
        double s = std::sin(theta / 2);
        double alpha = -2 * s * s;
        double beta = std::sin(theta);
        double wr = 1;
        double wi = 0;
        int32_t half = size / 2;
        for (int32_t k = 0; k < half; ++k) {
            for (int32_t i = k; i < kFftSize; i += size) {
                int32_t j = i + half;
                double tr = wr * re[j] - wi * im[j];
                double ti = wr * im[j] + wi * re[j];
                re[j] = re[i] - tr;
                im[j] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
            double nr = wr + wr * alpha - wi * beta;
            double ni = wi + wi * alpha + wr * beta;
            wr = nr;
            wi = ni;
        }
    }
}

CoreSoundMix* Mixer() {
    CoreGlobals* globals = CoreGlobals::Instance();
    return globals != nullptr ? globals->ExistingSoundMix() : nullptr;
}

}  // namespace

int32_t SpectrumIndex(int32_t k, int32_t a) {
    if (a <= 1) return k * (2 - a);
    if (a == 2) return k;
    return k / (a - 1);
}

void ComputeSpectrum(const int16_t snapshot[1024], bool fft, int32_t stretchFactor, float out[512]) {
    std::vector<double> re(kFftSize);
    std::vector<double> im(kFftSize);
    for (int32_t channel = 0; channel < 2; ++channel) {
        const int16_t* samples = snapshot + channel * kHalf;
        float* values = out + channel * kValues;
        if (!fft) {
            for (int32_t k = 0; k < kValues; ++k) {
                int32_t index = SpectrumIndex(k, stretchFactor);
                values[k] = index >= 0 && index < kHalf ? static_cast<float>(samples[index] / 32768.0) : 0.0f;
            }
            continue;
        }
        for (int32_t i = 0; i < kFftSize; ++i) {
            re[static_cast<size_t>(i)] = i < kHalf ? samples[i] / 32768.0 : 0;
            im[static_cast<size_t>(i)] = 0;
        }
        Transform(re.data(), im.data());
        for (int32_t k = 0; k < kValues; ++k) {
            int32_t index = SpectrumIndex(k, stretchFactor);
            double real = index >= 0 && index < kFftSize ? std::fabs(re[static_cast<size_t>(index)]) : 0;
            double value = real > 0 ? 0.25 * std::log(real) : 0;
            values[k] = value > 0 ? static_cast<float>(value) : 0.0f;
        }
    }
}

ClassClosure* SoundMixerClass::create(VTable* cvtable) { return createNative<SoundMixerClass>(cvtable); }

namespace {

// The access verdict of the first sound playing now whose data the caller may not read (1: none).
// The contexts are taken under the sound lock and checked outside it, as a check may ask the
// policy files.
int32_t RefusedSoundVerdict(CoreSoundMix* mixer, const SecurityContext* caller) {
    std::vector<const SecurityContext*> owners;
    {
        SoundLockHold hold(mixer);
        for (const CSoundChannel* c = mixer->Head(); c != nullptr; c = c->next)
            if (c->securityContext != nullptr && c->securityContext != caller) owners.push_back(c->securityContext);
    }
    for (const SecurityContext* owner : owners) {
        const int32_t verdict = SecurityContext::CheckContentAccess(caller, owner);
        if (verdict != SecurityContext::kAccessAllowed) return verdict;
    }
    return SecurityContext::kAccessAllowed;
}

}  // namespace

namespace zvmglue {

void SoundMixer_computeSpectrum(ZvmCore* core, ScriptObject*, ScriptObject* outputArray, bool fft,
                                int32_t stretchFactor) {
    PlayerToplevel* top = PlayerCoreOf(core)->toplevel();
    top->CheckNullArgument(outputArray != nullptr ? reinterpret_cast<ZvmObject*>(outputArray)->toAtom() : kNullAtom,
                           "sound");
    if (stretchFactor < 0) top->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, 2027);
    CoreSoundMix* mixer = Mixer();
    if (mixer == nullptr) return;
    const SecurityContext* caller = PlayerCoreOf(core)->contentSecurityContext();
    const int32_t verdict = RefusedSoundVerdict(mixer, caller);
    if (verdict != SecurityContext::kAccessAllowed)
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict),
                               core->newStringUTF8("SoundMixer.computeSpectrum"),
                               core->newStringUTF8(caller != nullptr ? caller->GetURL() : ""));
    if (!mixer->IsDeviceOpen()) return;
    int16_t snapshot[2 * CoreSoundMix::kCaptureFrames];
    {
        // The mixer's thread writes the capture under the sound lock as it mixes.
        SoundLockHold hold(mixer);
        std::memcpy(snapshot, mixer->Capture(), sizeof snapshot);
    }
    float values[512];
    ComputeSpectrum(snapshot, fft, stretchFactor, values);
    ByteArrayData& bytes = reinterpret_cast<ByteArrayObject*>(outputArray)->data();
    bytes.setLength(2048, true);
    bytes.setPosition(0);
    for (float value : values) bytes.writeFloat(value);
    bytes.setPosition(0);
}

void SoundMixer_stopAll(ZvmCore* core, ScriptObject*) {
    CoreSoundMix* mixer = Mixer();
    if (mixer == nullptr) return;
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player == nullptr) return;
    // The mixer takes its own lock and purges after letting go of it: the purge calls the player
    // and releases channels, which must not happen under the sound lock.
    mixer->StopAccessibleSounds(PlayerCoreOf(core)->contentSecurityContext(), player->GetPlayerSound());
}

bool SoundMixer_areSoundsInaccessible(ZvmCore* core, ScriptObject*) {
    CoreSoundMix* mixer = Mixer();
    if (mixer == nullptr) return false;
    return mixer->AnySoundInaccessible(PlayerCoreOf(core)->contentSecurityContext());
}

// The player's global transform as a new SoundTransform.
ScriptObject* SoundMixer_getSoundTransform(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(kSoundTransformClassId);
    if (cls == nullptr) return nullptr;
    Atom argv[1] = {cls->toAtom()};
    auto* transform = static_cast<SoundTransformObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    if (player != nullptr && player->GetPlayerSound() != nullptr)
        FromSoundTransformRecord(transform, player->GetPlayerSound()->GlobalSoundXform());
    return reinterpret_cast<ScriptObject*>(transform);
}

// Only code that may reach the stage owner's content changes a player-wide sound setting.
static void CheckStageOwner(ZvmCore* core, CorePlayer* player) {
    const SecurityContext* caller = PlayerCoreOf(core)->contentSecurityContext();
    const SecurityContext* owner = player->GetRootSecurityContext();
    if (caller != nullptr && owner != nullptr && !SecurityContext::CanAccess(caller, owner))
        PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kStageOwnerError);
}

// Every sound of the player plays through it.
void SoundMixer_setSoundTransform(ZvmCore* core, ScriptObject*, ScriptObject* value) {
    PlayerToplevel* top = PlayerCoreOf(core)->toplevel();
    if (value == nullptr) top->CheckNullArgument(kNullAtom, "sndTransform");
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player == nullptr || player->GetPlayerSound() == nullptr) return;
    CheckStageOwner(core, player);
    SoundXform record;
    ToSoundTransformRecord(reinterpret_cast<SoundTransformObject*>(value), &record);
    player->GetPlayerSound()->SetGlobalSoundXform(record);
}

int32_t SoundMixer_getBufferTime(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr ? player->scriptSoundBufferTime : 0;
}

// A negative time is refused before anyone's permission is asked.
void SoundMixer_setBufferTime(ZvmCore* core, ScriptObject*, int32_t value) {
    PlayerCoreOf(core)->toplevel()->CheckNonNegative(value);
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player == nullptr) return;
    CheckStageOwner(core, player);
    player->scriptSoundBufferTime = value;
}

}  // namespace zvmglue
