// The plug-in's window opened and closed again and again through JUCE's VST3 host
// while the host automates Mode from another thread and audio runs on a third. No
// display is needed: the window is created and laid out but never put on screen.

#include "OutputAudit.h"
#include "TestSignal.h"
#include "ValidationCases.h"
#include "Vst3Effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

TEST (Threads, EditorOpensAndClosesWhileAutomatedAndProcessing)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = referenceBlockSize;
    const auto input = TestSignal::generate (sampleRate, 5.0);

    Vst3Effect effect (sampleRate, blockSize);
    ASSERT_TRUE (effect.plugin().hasEditor());

    std::atomic<bool> done { false };
    OutputAudit audit (OutputAudit::Promise::chainOrBypass); // the audio thread's alone until joined

    std::thread audioThread ([&] {
        std::vector<float> left (blockSize), right (blockSize);
        std::size_t position = 0;

        while (! done.load())
        {
            const auto start = position;
            std::copy_n (input.left.begin() + (std::ptrdiff_t) start, blockSize, left.begin());
            std::copy_n (input.right.begin() + (std::ptrdiff_t) start, blockSize, right.begin());
            effect.process (left.data(), right.data(), blockSize);
            audit.check (input.left.data() + start, input.right.data() + start, left.data(), right.data(), blockSize);
            position = (position + blockSize) % (input.numFrames() - blockSize);
        }
    });

    std::thread automationThread ([&] {
        const float values[] = { bypass.value, gentle.value, medium.value, powerful.value, 0.5f, 1.0f };

        for (std::size_t i = 0; ! done.load(); ++i)
        {
            effect.automateMode (values[i % std::size (values)]);
            std::this_thread::yield();
        }
    });

    // The host's main thread: open the window, let its timers run, close it.
    for (int i = 0; i < 25; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (effect.plugin().createEditorIfNeeded());
        EXPECT_TRUE (editor != nullptr) << "opening " << i;

        if (editor != nullptr)
        {
            EXPECT_TRUE (editor->getWidth() > 0 && editor->getHeight() > 0) << "opening " << i;
        }

        for (int tick = 0; tick < 20; ++tick)
            effect.idle();

        editor.reset();
        effect.idle();
    }

    done.store (true);
    automationThread.join();
    audioThread.join();

    EXPECT_TRUE (audit.result());
}
