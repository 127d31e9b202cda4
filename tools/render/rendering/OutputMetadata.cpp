// OutputMetadata: the tags, chapters and cover a lossy output is written with.
#include "OutputMetadata.h"

#include "CompressedDecoder.h"

CompressedMetadata OutputMetadata::choose (const AudioInput& input, const juce::File& inputFile, const OutputFormat& output,
                                           const RenderOptions& options)
{
    CompressedMetadata metadata;

    if (const auto* carried = input.getCompressedMetadata())
        metadata = *carried;
    else if (output.isLossy())
        metadata = CompressedDecoder::readMetadata (inputFile.getFullPathName().toStdString());

    if (options.chapters)
        metadata.chapters = *options.chapters;

    for (const auto& [key, value] : options.tags)
    {
        if (value.empty())
            metadata.tags.erase (key);
        else
            metadata.tags[key] = value;
    }

    return metadata;
}
