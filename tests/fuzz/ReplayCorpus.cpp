// Runs every file of the given folders through the fuzz target once: the
// committed corpus becomes a regression test in every normal build.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

int main (int argc, char** argv)
{
    int replayed = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::File folder (juce::String::fromUTF8 (argv[i]));
        const auto files = folder.findChildFiles (juce::File::findFiles, false);

        // A folder misnamed here or emptied by mistake would quietly replay nothing.
        if (files.isEmpty())
        {
            std::fprintf (stderr, "no inputs in %s\n", folder.getFullPathName().toRawUTF8());
            return 1;
        }

        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;

            if (! file.loadFileAsData (bytes))
            {
                std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }

            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            ++replayed;
        }
    }

    std::printf ("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
