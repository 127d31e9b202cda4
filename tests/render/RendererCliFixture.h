#pragma once

// Runs orvanta-render as a user does, in a fresh folder per test.

#include "AudioWriterFactory.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <sys/wait.h>

struct RunResult
{
    int exitCode = -1;
    std::string errorText;
    std::string outputText;

    /** Exactly one line on stderr. */
    bool saidOneLine() const { return std::count (errorText.begin(), errorText.end(), '\n') == 1 && errorText.back() == '\n'; }
};

// A file's bytes; a file that cannot be read fails the test.
inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}

// Whether a program's output holds `part`.
inline bool contains (const std::string& text, const juce::String& part)
{
    return text.find (part.toStdString()) != std::string::npos;
}

// Runs a shell command line, collecting its standard output and error.
inline RunResult runShell (const juce::String& commandLine)
{
    const auto stderrFile = juce::File::createTempFile ("stderr");
    const auto command = "{ " + commandLine + "; } 2> " + stderrFile.getFullPathName().quoted();

    RunResult result;

    if (auto* pipe = popen (command.toRawUTF8(), "r"))
    {
        char chunk[4096];
        size_t n = 0;

        while ((n = fread (chunk, 1, sizeof (chunk), pipe)) > 0)
            result.outputText.append (chunk, n);

        const int status = pclose (pipe);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    result.errorText = stderrFile.loadFileAsString().toStdString();
    stderrFile.deleteFile();
    return result;
}

inline RunResult runRenderer (const juce::String& arguments)
{
    return runShell (juce::String (ORVANTA_RENDER_BINARY).quoted() + " " + arguments);
}

class RendererCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A name of its own: tests may run in several processes at once.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("orvanta-render-test-" + juce::Uuid().toDashedString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** Runs the renderer with `$` in the arguments standing for the test's folder. */
    RunResult run (const juce::String& arguments) const
    {
        return runRenderer (arguments.replace ("$", folder.getFullPathName()));
    }

    // A test tone with level changes; float or 16-bit integer WAV.
    juce::File writeInput (const juce::String& name, int numChannels, int bitsPerSample, double sampleRate = 44100.0,
                           int numSamples = 30000)
    {
        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        const auto writer = createAudioWriter (wav, file.createOutputStream(), sampleRate, numChannels, bitsPerSample);
        EXPECT_NE (writer, nullptr);

        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (float) ((i / 5000 % 2 == 0 ? 0.02 : 0.4) * std::sin (0.05 * i + c)));

        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
        return file;
    }

    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    static juce::AudioBuffer<float> readAll (const juce::File& file)
    {
        auto reader = open (file);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    bool folderHoldsOnly (std::initializer_list<const char*> names) const
    {
        const auto files = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                  juce::File::FollowSymlinks::no);

        if (files.size() != (int) names.size())
            return false;

        for (const auto* name : names)
            if (! folder.getChildFile (name).exists())
                return false;

        return true;
    }

    juce::File folder;
};
