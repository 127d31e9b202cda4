// The renderer's read path on its own: what AudioInput hands on from a file
// whose chunks declare more than they hold.

#include "AudioInput.h"
#include "TestAudioFiles.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock littleEndian32 (std::initializer_list<juce::uint32> values)
{
    juce::MemoryBlock block;

    for (auto value : values)
        for (int i = 0; i < 4; ++i)
        {
            const auto byte = (char) ((value >> (8 * i)) & 0xff);
            block.append (&byte, 1);
        }

    return block;
}
} // namespace

TEST (AudioInput, CountsInItsMetadataMatchTheEntriesPresent)
{
    // A cue chunk that claims 2^31 - 1 cue points and holds one, a sampler chunk
    // that claims 2^31 - 1 loops and holds one. The framework's writers allocate
    // and loop by the claimed counts.
    const auto claimed = 0x7fffffffu;
    auto cue = littleEndian32 ({ claimed });
    cue.append (littleEndian32 ({ 1, 0, 0x61746164 /* "data" */, 0, 0, 10 }).getData(), 24);
    auto sampler = littleEndian32 ({ 0, 0, 125000, 60, 0, 0, 0, claimed, 0 });
    sampler.append (littleEndian32 ({ 0, 0, 4, 50, 0, 0 }).getData(), 24);

    auto chunks = testfiles::riffChunk ("cue ", cue);
    chunks.append (testfiles::riffChunk ("smpl", sampler).getData(), 8 + sampler.getSize());

    const auto data = testfiles::integerBytes (testfiles::integerSamples (2, 16, 64), 16, false, true);
    const auto bytes = testfiles::wavFile (1, 16, 2, 48000, data, chunks);
    const juce::TemporaryFile file (".wav");
    ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    juce::String error;
    const auto input = AudioInput::open (file.getFile(), error);
    ASSERT_NE (input, nullptr) << error;

    const auto& metadata = input->getMetadata();
    EXPECT_EQ (metadata["NumCuePoints"], "1");
    EXPECT_EQ (metadata["Cue0Offset"], "10");
    EXPECT_EQ (metadata["NumSampleLoops"], "1");
    EXPECT_EQ (metadata["Loop0End"], "50");
}
