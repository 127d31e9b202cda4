// Arbitrary bytes as a host or a damaged project might hand them to
// setStateInformation. Whatever is loaded, the next save must load again into a
// fresh instance and save the same document (apart from its time).

#include "PluginProcessor.h"

#include <cstdint>
#include <cstdlib>

namespace
{
std::unique_ptr<juce::XmlElement> savedDocumentWithoutTime (juce::AudioProcessor& processor, juce::MemoryBlock& block)
{
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    if (xml != nullptr)
        xml->removeAttribute ("date_modified");

    return xml;
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "settings round trip failed: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    OrvantaAudioProcessor loaded;
    loaded.setStateInformation (data, (int) size);

    const float mode = loaded.getModeParameter().get();

    if (! (mode >= 0.0f && mode <= 1.0f))
        fail ("mode outside 0..1");

    juce::MemoryBlock firstBlock;
    const auto first = savedDocumentWithoutTime (loaded, firstBlock);

    if (first == nullptr)
        fail ("saved block does not unwrap");

    OrvantaAudioProcessor restored;
    restored.setStateInformation (firstBlock.getData(), (int) firstBlock.getSize());

    juce::MemoryBlock secondBlock;
    const auto second = savedDocumentWithoutTime (restored, secondBlock);

    if (second == nullptr || ! first->isEquivalentTo (second.get(), false))
        fail ("second save differs from the first");

    // The document keeps four decimals, so the restored value is the written one.
    if (restored.getModeParameter().get() != (float) first->getStringAttribute ("mode").getDoubleValue())
        fail ("restored mode differs from the written one");

    return 0;
}
