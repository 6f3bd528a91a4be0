#pragma once

#include "ports/level.h"

// How the strip's 0..65535 scale maps onto a sound system's raw or dB range (an ALSA element's,
// PulseAudio's volume). Pure arithmetic, so that the rounding can be tested without a sound card.
namespace volume_scale {

// The top of the scale: full volume (PulseAudio's 100%).
constexpr Level Top = 65535;

// Same value as ALSA's SND_CTL_TLV_DB_GAIN_MUTE: the element's lowest step is silence.
constexpr long DbGainMute = -9999999;

// Ranges up to this wide (in centi-dB) are shown linear in dB; wider ones perceptually (cubic).
constexpr long MaxLinearDbRange = 2400;

// Rounding direction for writes: toward louder, toward quieter, or nearest.
enum class Round { Down = -1, Nearest = 0, Up = 1 };

// Linear onto the raw range. For ranges of at least Top steps the two are exact inverses
// on every presented value.
Level rawToPresented(long raw, long rawMin, long rawMax);
long presentedToRaw(Level presented, long rawMin, long rawMax);

// Perceptual, as alsamixer shows it. dB values in hundredths of a dB.
Level dbToPresented(long dB, long dbMin, long dbMax);
long presentedToDb(Level presented, long dbMin, long dbMax, Round round);

}  // namespace volume_scale
