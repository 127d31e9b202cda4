#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Audio kept on disk between two passes over it, exactly: raw 32-bit floats,
    frames interleaved, with no header, in a file only this run reads. A
    loudness target keeps the chain's output so, to write it more than once
    without running the chain again; memory is one chunk, whatever the length. */
namespace FloatSpool
{
/** Appends audio to a new file. */
class Writer final
{
public:
    /** Creates or empties `file`; check openedOk(). */
    Writer (const juce::File& file, int numChannels, int maxFrames);

    bool openedOk() const noexcept { return stream != nullptr && stream->openedOk(); }

    /** numFrames (at most maxFrames) of each channel from `start`; false when
        the disk refuses them. */
    bool write (const juce::AudioBuffer<float>& buffer, int start, int numFrames);

    /** After the last write: false when the disk refused any of it. */
    bool finish();

private:
    std::unique_ptr<juce::FileOutputStream> stream;
    const int numChannels;
    std::vector<float> interleaved;
};

/** Reads a Writer's file from its start. */
class Reader final
{
public:
    Reader (const juce::File& file, int numChannels, int maxFrames);

    bool openedOk() const noexcept { return stream != nullptr && stream->openedOk(); }

    /** The next numFrames (at most maxFrames) into each channel of `buffer`
        from `start`; false when the file holds fewer. */
    bool read (juce::AudioBuffer<float>& buffer, int start, int numFrames);

private:
    std::unique_ptr<juce::FileInputStream> stream;
    const int numChannels;
    std::vector<float> interleaved;
};
} // namespace FloatSpool
