#include "JuceTestEnvironment.h"
#include "ReferenceRenders.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // JUCE's VST3 hosting expects a message manager on this thread.
    ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment());
    ::testing::AddGlobalTestEnvironment (new ReferenceRenders (ORVANTA_RENDERER));
    return RUN_ALL_TESTS();
}
