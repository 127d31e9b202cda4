// Loading and saving settings documents: an ordinary one, and a hostile one with
// forty thousand attributes that must still load and save in linear time.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
juce::MemoryBlock wrapDocument (int numAttributes)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings mode=\"0.3333\"";

    for (int i = 0; i < numAttributes; ++i)
        text << " a" << i << "=\"value " << i << "\"";

    text << "/>";

    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out << text;
    out.writeByte (0);
    out.flush();
    return block;
}

void loadThenSave (benchmark::State& state)
{
    const auto block = wrapDocument ((int) state.range (0));
    OrvantaAudioProcessor processor;
    juce::MemoryBlock saved;

    for (auto _ : state)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        processor.getStateInformation (saved);
        benchmark::DoNotOptimize (saved.getData());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) block.getSize());
}
} // namespace

BENCHMARK (loadThenSave)->Arg (10)->Arg (40000)->Unit (benchmark::kMillisecond);
