// Once prepared, the processor's audio path must not allocate, free, lock, wait
// or sleep, from the very first block on, in any mode, across mode changes, with
// NaN input and with blocks longer than the frame's loop limit.

#include "AudioThreadGuard.h"
#include "../unit/ProcessingHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace testing_helpers;

TEST (AudioThread, ProcessBlockNeitherAllocatesNorLocksFromTheFirstBlockOn)
{
    constexpr int longBlock = 600000;
    OrvantaAudioProcessor processor;
    prepare (processor, mediumValue, 48000.0, longBlock);

    auto signal = makeSpeechLikeSignal (longBlock, 21);
    juce::AudioBuffer<float> buffer (2, longBlock);
    juce::MidiBuffer midi;

    auto fill = [&] (int numSamples)
    {
        buffer.setSize (2, numSamples, false, false, true);
        buffer.copyFrom (0, 0, signal.left.data(), numSamples);
        buffer.copyFrom (1, 0, signal.right.data(), numSamples);
    };

    for (float mode : { gentleValue, powerfulValue, bypassValue, 0.5f, mediumValue })
    {
        SCOPED_TRACE (mode);
        processor.getModeParameter().setValueNotifyingHost (mode); // the host's thread, not watched

        for (int numSamples : { 512, 1, 0, longBlock })
        {
            SCOPED_TRACE (numSamples);
            fill (numSamples);
            if (numSamples > 100)
                buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());

            audio_thread_guard::startWatching();
            processor.processBlock (buffer, midi);
            const auto counts = audio_thread_guard::stopWatching();

            EXPECT_EQ (counts.allocations, 0);
            EXPECT_EQ (counts.deallocations, 0);
            EXPECT_EQ (counts.locks, 0);
            EXPECT_EQ (counts.waits, 0);
        }
    }
}

TEST (AudioThread, TheGuardSeesWhatItWatchesFor)
{
    audio_thread_guard::startWatching();
    std::vector<float> allocated (1000);
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    const auto counts = audio_thread_guard::stopWatching();

    EXPECT_GE (counts.allocations, 1);
    EXPECT_GE (counts.locks, 1);
}
