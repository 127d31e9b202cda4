// TemporaryOutputs: a finished file is placed only where no other run placed
// one first, and the clean-up of unfinished files spares those of another
// machine, which on a shared folder may still be being written.

#include "TemporaryOutputs.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST (TemporaryOutputs, PlacesAFinishedFileOnlyWhereNoneIsYet)
{
    const auto folder = juce::File::createTempFile ("place");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto output = folder.getChildFile ("out.wav");
    const auto first = folder.getChildFile (".first.part"), second = folder.getChildFile (".second.part");
    first.replaceWithText ("first");
    second.replaceWithText ("second");

    EXPECT_EQ (TemporaryOutputs::placeWithoutReplacing (first, output), TemporaryOutputs::Placed::placed);
    EXPECT_FALSE (first.exists());

    // A second run finishing the same output later keeps the first one's.
    EXPECT_EQ (TemporaryOutputs::placeWithoutReplacing (second, output), TemporaryOutputs::Placed::outputExists);
    EXPECT_EQ (output.loadFileAsString(), "first");
    EXPECT_TRUE (second.exists());

    EXPECT_EQ (TemporaryOutputs::placeWithoutReplacing (folder.getChildFile ("missing.part"), folder.getChildFile ("x.wav")),
               TemporaryOutputs::Placed::failed);
    folder.deleteRecursively();
}

TEST (TemporaryOutputs, LeavesAnotherMachinesUnfinishedFilesAlone)
{
    // Tasks on several machines share the output folder: a file another
    // machine is writing must survive this one's clean-up.
    const auto folder = juce::File::createTempFile ("leftovers");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto mine = folder.getChildFile (".orvanta-render-999999-1@" + TemporaryOutputs::thisHost() + ".a.wav.part");
    const auto unnamed = folder.getChildFile (".orvanta-render-999999-2.a.wav.part");
    const auto theirs = folder.getChildFile (".orvanta-render-999999-3@" + TemporaryOutputs::thisHost() + "x.a.wav.part");

    for (const auto& file : { mine, unnamed, theirs })
        ASSERT_TRUE (file.replaceWithText ("unfinished"));

    EXPECT_EQ (TemporaryOutputs::removeLeftovers (folder).count, 2);
    EXPECT_FALSE (mine.exists());
    EXPECT_FALSE (unnamed.exists());
    EXPECT_TRUE (theirs.exists());

    // What a run writes now carries this machine's name.
    int processId = 0;
    juce::String host;
    EXPECT_TRUE (TemporaryOutputs::parseName (TemporaryOutputs::next (folder.getChildFile ("b.wav"), "part").getFileName(), processId, host));
    EXPECT_EQ (host, TemporaryOutputs::thisHost());
    EXPECT_EQ (processId, (int) getpid());
    folder.deleteRecursively();
}
