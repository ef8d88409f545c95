#include "platform/sound.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

namespace vk {

namespace {

constexpr unsigned kRate = 22050;
// The peak is about 9830, well within int16_t, so the cast in Synthesise can not overflow.
constexpr double kAmplitude = 0.3 * 32767;
constexpr unsigned kLatencyUs = 100000;

bool SoundSwitchedOff() {
  const char* v = std::getenv("VARKOLEN_NO_SOUND");
  return v && *v && std::strcmp(v, "0") != 0;
}

// The library reports a missing card on standard error; a missing card is silence here.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

std::vector<int16_t> Synthesise(std::initializer_list<int> frequencies, int tone_ms, int pause_ms) {
  // Multiplying before dividing loses less than one sample: 100 ms gives 2205.
  const size_t tone = kRate * static_cast<size_t>(tone_ms) / 1000;
  const size_t pause = kRate * static_cast<size_t>(pause_ms) / 1000;
  // A short ramp at both ends of a tone avoids clicks.
  const size_t ramp = std::min<size_t>(tone / 4, kRate / 1000);
  std::vector<int16_t> pcm;
  pcm.reserve(frequencies.size() * (tone + pause));
  for (int hz : frequencies) {
    const double step = 2 * std::numbers::pi * hz / kRate;
    for (size_t i = 0; i < tone; ++i) {
      double gain = 1.0;
      if (ramp > 0 && i < ramp) gain = static_cast<double>(i) / ramp;
      // With a ramp of 22 samples the gain falls from 21/22 to exactly 0 on the last one,
      // mirroring the 0 at the start.
      if (ramp > 0 && tone - i <= ramp) gain = static_cast<double>(tone - i - 1) / ramp;
      pcm.push_back(static_cast<int16_t>(kAmplitude * gain * std::sin(step * i)));
    }
    pcm.insert(pcm.end(), pause, 0);
  }
  return pcm;
}

// ALSA is loaded when a tune is first played, not bound at start: a server's
// varkolen-cli never plays one and needs no sound library installed. Where it is
// missing, the tunes are silence.
struct Alsa {
  decltype(&snd_lib_error_set_handler) set_error_handler = nullptr;
  decltype(&snd_pcm_open) open = nullptr;
  decltype(&snd_pcm_nonblock) nonblock = nullptr;
  decltype(&snd_pcm_set_params) set_params = nullptr;
  decltype(&snd_pcm_writei) writei = nullptr;
  decltype(&snd_pcm_recover) recover = nullptr;
  decltype(&snd_pcm_drain) drain = nullptr;
  decltype(&snd_pcm_close) close = nullptr;
  bool loaded = false;
};

template <typename F>
bool Bind(void* library, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(library, name));
  return fn != nullptr;
}

const Alsa& LoadedAlsa() {
  static const Alsa alsa = [] {
    Alsa a;
    // Kept for the whole run: the library is never unloaded.
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return a;
    a.loaded =
        Bind(library, "snd_lib_error_set_handler", a.set_error_handler) &&
        Bind(library, "snd_pcm_open", a.open) && Bind(library, "snd_pcm_nonblock", a.nonblock) &&
        Bind(library, "snd_pcm_set_params", a.set_params) &&
        Bind(library, "snd_pcm_writei", a.writei) && Bind(library, "snd_pcm_recover", a.recover) &&
        Bind(library, "snd_pcm_drain", a.drain) && Bind(library, "snd_pcm_close", a.close);
    return a;
  }();
  return alsa;
}

}  // namespace

void PlayTones(std::initializer_list<int> frequencies_hz, int tone_ms, int pause_ms) {
  if (SoundSwitchedOff() || frequencies_hz.size() == 0) return;
  const Alsa& alsa = LoadedAlsa();
  if (!alsa.loaded) return;
  alsa.set_error_handler(&QuietAlsaErrors);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking open: a busy or missing device gives silence at once.
  if (alsa.open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
  if (alsa.nonblock(pcm, 0) < 0 ||
      alsa.set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                      kLatencyUs) < 0) {
    alsa.close(pcm);
    return;
  }
  const std::vector<int16_t> samples = Synthesise(frequencies_hz, tone_ms, pause_ms);
  size_t done = 0;
  while (done < samples.size()) {
    const snd_pcm_sframes_t n = alsa.writei(pcm, samples.data() + done, samples.size() - done);
    if (n < 0) {
      if (alsa.recover(pcm, static_cast<int>(n), 1) < 0) break;
      continue;
    }
    done += static_cast<size_t>(n);
  }
  alsa.drain(pcm);
  alsa.close(pcm);
}

}  // namespace vk
