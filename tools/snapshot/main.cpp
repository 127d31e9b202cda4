// orvanta-snapshot: draws the editor window in each named mode into PNG files,
// editor-<mode>.png, without a display.
//
//   orvanta-snapshot <output folder>

#include "PluginEditor.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: orvanta-snapshot <output folder>\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "orvanta-snapshot: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    OrvantaAudioProcessor processor;
    auto& mode = processor.getModeParameter();
    const auto& names = mode.choiceNames;

    for (size_t index = 0; index < names.size(); ++index)
    {
        mode.setValueNotifyingHost ((float) index / (float) (mode.numSteps - 1));

        OrvantaAudioProcessorEditor editor (processor);
        editor.timerCallback(); // what the window shows from its first tick on

        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile ("editor-" + juce::String (names[index]).toLowerCase() + ".png");

        juce::MemoryOutputStream png;
        juce::PNGImageFormat format;

        if (! format.writeImageToStream (image, png) || ! file.replaceWithData (png.getData(), png.getDataSize()))
        {
            std::fprintf (stderr, "orvanta-snapshot: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

        std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    }

    return 0;
}
