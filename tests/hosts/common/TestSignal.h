#pragma once

#include "StereoAudio.h"

/** A deterministic stand-in for a spoken-word recording: a near-silent lead-in
    (the expander's floor), voiced syllables on a gliding pitch that grow from quiet
    to near full scale (the leveler and saturator), hiss bursts (the high peaking
    filter), rumble below the high-pass, and a different right channel so the
    stereo mix matters. */
class TestSignal
{
public:
    static StereoAudio generate (double sampleRate, double seconds);
};
