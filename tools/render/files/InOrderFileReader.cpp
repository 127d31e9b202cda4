// InOrderFileReader: what the damage-noticing FLAC and Ogg Vorbis readers share: reading in order only, to the declared end.
#include "InOrderFileReader.h"

InOrderFileReader::InOrderFileReader (juce::InputStream* source, const juce::String& format, const juce::String& declared)
    : juce::AudioFormatReader (source, format), declaredBy (declared)
{
}

bool InOrderFileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    if (error.isNotEmpty())
        return false;

    if (startSampleInFile != delivered)
        return fail ("it was read out of order");

    const int done = decodeNext (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);

    if (done < 0 || error.isNotEmpty())
        return false;

    delivered += done;

    if (done < numSamples)
        return fail ("it is cut short: it ends after " + juce::String (delivered) + " of the " + juce::String (lengthInSamples)
                     + " samples " + declaredBy);

    return true;
}

bool InOrderFileReader::fail (const juce::String& message)
{
    if (error.isEmpty())
        error = message;

    return false;
}
