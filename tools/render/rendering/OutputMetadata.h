// OutputMetadata: the tags, chapters and cover a lossy output is written with.
#pragma once

#include "AudioInput.h"
#include "CompressedMetadata.h"
#include "OutputFormat.h"
#include "RenderOptions.h"

/** What a lossy output carries: the input's tags, chapters and cover, then
    --chapters and --tag as given (an empty value removes a tag). */
class OutputMetadata final
{
public:
    static CompressedMetadata choose (const AudioInput& input, const juce::File& inputFile, const OutputFormat& output,
                                      const RenderOptions& options);
};
