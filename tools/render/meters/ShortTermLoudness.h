#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/** Short-term loudness (EBU R128: the last 3 s, K-weighted, ungated) of mono
    or stereo audio, for a curve over time. Lighter than LoudnessMeter: no
    true peak, no gating histogram, so reading a long file again to draw it
    costs little. Its memory stays the same however long the audio. */
class ShortTermLoudness final
{
public:
    /** Throws std::invalid_argument when LoudnessMeter::checkFormat refuses
        these channels and rate, std::bad_alloc when the state cannot be made. */
    ShortTermLoudness (int numChannels, double sampleRate);
    ~ShortTermLoudness();

    ShortTermLoudness (const ShortTermLoudness&) = delete;
    ShortTermLoudness& operator= (const ShortTermLoudness&) = delete;

    /** numFrames samples from each of the channels' arrays. */
    void addChannels (const float* const* channels, std::size_t numFrames);

    /** The loudness of the last 3 s fed, in LUFS (before 3 s have been fed,
        of those seconds with silence before them); -inf for digital silence. */
    double getLufs() const;

private:
    struct State;

    const int numChannels;
    std::unique_ptr<State> state;
    std::vector<float> interleaveScratch;
};
