// Short tunes of sine tones through the sound device. Where there is no device (or
// VARKOLEN_NO_SOUND is set to anything but "" or "0") the call returns at once in silence;
// it never reports an error and never waits for a device.
#pragma once

#include <initializer_list>

namespace vk {

// Plays the tones one after the other, each `tone_ms` long and followed by `pause_ms`
// of silence. Returns when the tune has been played (or at once in silence).
void PlayTones(std::initializer_list<int> frequencies_hz, int tone_ms, int pause_ms);

}  // namespace vk
