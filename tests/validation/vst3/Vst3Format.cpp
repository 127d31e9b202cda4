// The validation tests' plug-in: the built VST3 bundle, hosted through JUCE.

#include "HostedEffect.h"
#include "Vst3Effect.h"

std::unique_ptr<HostedEffect> openEffect (double sampleRate, int maxBlockSize)
{
    return std::make_unique<Vst3Effect> (sampleRate, maxBlockSize);
}
