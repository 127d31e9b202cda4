// InputChunks: an input file's samples handed to a BlockPipeline a chunk at a time.
#pragma once

#include "AudioInput.h"
#include "BlockPipeline.h"
#include "LoudnessMeter.h"

/** Reads an input into a pipeline's chunks. */
class InputChunks final
{
public:
    /** Hands out `input`'s samples in chunks, each also into `inputMeter` when
        one is given, then checks the input's end. On a failure sets `error`
        (which must outlive the producer) to one line naming `inputName`. */
    static BlockPipeline::Producer from (AudioInput& input, const juce::String& inputName, LoudnessMeter* inputMeter,
                                         juce::String& error);
};
