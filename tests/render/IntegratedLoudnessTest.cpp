// The fine integrated loudness a target is steered by, against libebur128's
// exact mode (every gating block kept in a list, memory growing with the audio),
// which is the reference here.

#include "IntegratedLoudness.h"
#include "LoudnessMeter.h"
#include "TestSpeech.h"
#include "TestTones.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Signal = std::vector<std::vector<float>>;

Signal tones (const std::vector<testtones::Stretch>& stretches, int numChannels, double rate)
{
    Signal signal ((size_t) numChannels);
    testtones::generate (stretches, numChannels, rate, 4096,
                         [&] (const float* const* channels, int count, int numFrames)
                         {
                             for (int c = 0; c < count; ++c)
                                 signal[(size_t) c].insert (signal[(size_t) c].end(), channels[c], channels[c] + numFrames);
                         });
    return signal;
}

/** Fed in blocks of an odd length, so that block ends fall anywhere. */
IntegratedLoudness& feed (IntegratedLoudness& meter, const Signal& signal)
{
    for (size_t done = 0; done < signal[0].size(); done += 3001)
    {
        const auto count = std::min<size_t> (3001, signal[0].size() - done);
        const float* channels[2] = { signal[0].data() + done, signal.back().data() + done };
        meter.addChannels (channels, count);
    }

    return meter;
}

double exactIntegrated (const Signal& signal, double rate)
{
    auto* state = ebur128_init ((unsigned) signal.size(), (unsigned long) rate, EBUR128_MODE_I);
    ebur128_set_channel (state, 0, EBUR128_LEFT);

    if (signal.size() == 2)
        ebur128_set_channel (state, 1, EBUR128_RIGHT);

    std::vector<float> interleaved;

    for (size_t i = 0; i < signal[0].size(); ++i)
        for (const auto& channel : signal)
            interleaved.push_back (channel[i]);

    ebur128_add_frames_float (state, interleaved.data(), signal[0].size());
    double result = 0.0;
    ebur128_loudness_global (state, &result);
    ebur128_destroy (&state);
    return result;
}
} // namespace

TEST (IntegratedLoudness, ReadsWithinAHundredthOfTheExactGatedLoudness)
{
    using testtones::oneKilohertz;

    struct Case
    {
        const char* name;
        std::function<Signal (int numChannels, double rate)> make;
    };

    // Steady tones at levels between the meter's 0.1 LU steps, the gates of
    // EBU Tech 3341 (cases 3 to 5, shortened) and speech-like sound.
    const Case cases[] = {
        { "-23.00 dBFS tone", [] (int c, double r) { return tones ({ oneKilohertz (3.0, -23.0) }, c, r); } },
        { "-22.97 dBFS tone", [] (int c, double r) { return tones ({ oneKilohertz (3.0, -22.97) }, c, r); } },
        { "-31.04 dBFS tone", [] (int c, double r) { return tones ({ oneKilohertz (3.0, -31.04) }, c, r); } },
        { "relative gate", [] (int c, double r)
          { return tones ({ oneKilohertz (2.0, -36.0), oneKilohertz (8.0, -23.0), oneKilohertz (2.0, -36.0) }, c, r); } },
        { "both gates", [] (int c, double r)
          { return tones ({ oneKilohertz (2.0, -72.0), oneKilohertz (2.0, -36.0), oneKilohertz (8.0, -23.0),
                            oneKilohertz (2.0, -36.0), oneKilohertz (2.0, -72.0) }, c, r); } },
        { "no gating", [] (int c, double r)
          { return tones ({ oneKilohertz (5.0, -26.0), oneKilohertz (5.0, -20.0), oneKilohertz (5.0, -26.0) }, c, r); } },
        { "speech", [] (int c, double r) { return testspeech::speech (c, r, 8.0, 0.5, 71); } },
        { "clicks on a bed", [] (int c, double r) { return testspeech::clicksOnBed (c, r, 4.0, 0.003, 0.9, 72); } },
    };

    for (const auto& c : cases)
    {
        // The weighting's filters are designed per rate: the lowest the meter
        // takes, the usual ones, and a high one.
        for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
        {
            for (const int numChannels : { 1, 2 })
            {
                SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) rate) + " Hz, "
                              + std::to_string (numChannels) + " channel(s)");
                const auto signal = c.make (numChannels, rate);
                IntegratedLoudness meter (numChannels, rate, false);
                EXPECT_NEAR (feed (meter, signal).getIntegratedLufs(), exactIntegrated (signal, rate), 0.01);
            }
        }
    }
}

TEST (IntegratedLoudness, ReportsWhatItCannotMeasureAndTheTruePeakAsTheMeterDoes)
{
    constexpr double rate = 48000.0;

    IntegratedLoudness silent (2, rate, true);
    EXPECT_EQ (feed (silent, Signal (2, std::vector<float> (48000))).getIntegratedLufs(), -INFINITY);
    EXPECT_EQ (silent.getTruePeakDbtp(), -INFINITY);

    // 399 ms is short of one gating block; 400 ms is one.
    IntegratedLoudness tooShort (2, rate, true), oneBlock (2, rate, true);
    EXPECT_TRUE (std::isnan (feed (tooShort, tones ({ testtones::oneKilohertz (0.399, -20.0) }, 2, rate)).getIntegratedLufs()));
    EXPECT_NEAR (feed (oneBlock, tones ({ testtones::oneKilohertz (0.4, -20.0) }, 2, rate)).getIntegratedLufs(), -20.0, 0.02);

    // NaN and infinity count as silence: the rest still measures.
    auto speech = testspeech::speech (2, rate, 4.0, 0.9, 73);
    const double clean = exactIntegrated (speech, rate);
    speech[0][1000] = NAN;
    speech[1][2000] = INFINITY;
    IntegratedLoudness damaged (2, rate, true);
    EXPECT_NEAR (feed (damaged, speech).getIntegratedLufs(), clean, 0.01);

    // The true peak is libebur128's, as LoudnessMeter (and --analyze) read it.
    speech[0][1000] = 0.0f;
    speech[1][2000] = 0.0f;
    LoudnessMeter reference (2, rate);
    const float* channels[2] = { speech[0].data(), speech[1].data() };
    reference.addChannels (channels, speech[0].size());
    IntegratedLoudness measured (2, rate, true);
    EXPECT_EQ (feed (measured, speech).getTruePeakDbtp(), reference.measure().truePeakDbtp);
}
