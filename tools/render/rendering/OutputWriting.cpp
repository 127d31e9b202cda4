// OutputWriting: what every writing of one output shares, and a writing made from chunks of audio.
#include "OutputWriting.h"

#include "FileWriting.h"
#include "InputChunks.h"
#include "ProcessorChain.h"

juce::String OutputWriting::write (const Source& source, const juce::File& destination, bool dither,
                                   const ProgressCount::Callback& progress, const Measuring& measuring) const
{
    FileWriting writing (*this, destination, dither, measuring);

    if (const auto failed = writing.open(); failed.isNotEmpty())
        return failed;

    if (const auto failed = writing.run (source, progress); failed.isNotEmpty())
        return failed;

    return writing.finish();
}

juce::String OutputWriting::writeThroughChain (AudioInput& source, const juce::File& destination,
                                               const ProgressCount::Callback& progress, LoudnessMeter* inputMeter,
                                               DeliveredLoudness::Result* delivered) const
{
    ProcessorChain chain (numChannels, sampleRate, options.modeValue, options.blockSize);

    if (chain.getError().isNotEmpty())
        return chain.getError();

    juce::String readError;
    return write ({ numChannels, InputChunks::from (source, options.inputPath, inputMeter, readError), { chain.asStep() }, readError },
                  destination, false, progress, { nullptr, delivered, nullptr });
}
