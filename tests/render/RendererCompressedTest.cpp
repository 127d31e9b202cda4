// Compressed audio in and out: what people record (MP3, AAC/ALAC in MP4, Opus
// and Vorbis in Ogg and WebM) read as the FFmpeg program decodes it, damage
// refused, and what they publish (MP3, M4A, Opus) written gaplessly, with tags,
// chapters and cover art another program reads, and with a loudness target
// held on the file as delivered. Files are made and checked with the ffmpeg
// and ffprobe programs, an independent reading of the same formats.

#include "RendererCliFixture.h"

#include "LoudnessMeter.h"
#include "TestSpeech.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <map>
#include <vector>

namespace
{
// -nostdin keeps ffmpeg from reading the terminal, -v error limits stderr to errors, and -y
// overwrites an existing output without asking. Callers decide whether to check the exit code.
RunResult ffmpeg (const juce::String& arguments)
{
    return runShell ("ffmpeg -nostdin -hide_banner -v error -y " + arguments);
}

/** ffprobe's `key=value` lines for the entries asked for, as a map (the last
    value of a key repeated wins). */
std::map<std::string, std::string> probe (const juce::File& file, const juce::String& entries,
                                          const juce::String& extra = {})
{
    // `-of default=nw=1` prints bare key=value lines with no section wrappers; tags appear with
    // keys like "TAG:title".
    const auto result = runShell ("ffprobe -v error " + extra + " -show_entries " + entries + " -of default=nw=1 "
                                  + file.getFullPathName().quoted());
    std::map<std::string, std::string> values;
    std::istringstream lines (result.outputText);

    // Lines without '=' are skipped. The value is everything after the first '=', so a value
    // containing '=' stays whole.
    for (std::string line; std::getline (lines, line);)
        if (const auto equals = line.find ('='); equals != std::string::npos)
            values[line.substr (0, equals)] = line.substr (equals + 1);

    return values;
}

/** The file as the ffmpeg program decodes it: 32-bit float frames, one vector per channel. */
std::vector<std::vector<float>> decodeWithFfmpeg (const juce::File& file, int numChannels)
{
    // The raw dump is written beside the input and deleted once loaded.
    const auto raw = file.getSiblingFile (file.getFileName() + ".raw");
    // -f f32le gives interleaved little-endian floats, and -ac forces the channel count the caller
    // expects.
    ffmpeg ("-i " + file.getFullPathName().quoted() + " -f f32le -ac " + juce::String (numChannels) + " "
            + raw.getFullPathName().quoted());
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    raw.deleteFile();

    // Frames are bytes / 4 / channels: 6 s of 48 kHz stereo is 2,304,000 bytes, or 288,000 frames.
    // Integer division drops a trailing partial frame, and a failed decode gives zero frames.
    const auto frames = bytes.getSize() / sizeof (float) / (size_t) numChannels;
    std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> (frames));
    const auto* samples = static_cast<const float*> (bytes.getData());

    // Interleaved frames are split apart: sample i of channel c sits at index i × numChannels + c.
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < numChannels; ++c)
            channels[(size_t) c][i] = samples[i * (size_t) numChannels + (size_t) c];

    return channels;
}

// One chapter as ffprobe reports it, with start and end in seconds.
struct Chapter
{
    double start, end;
    std::string title;
};

/** The chapters as ffprobe reads them. */
std::vector<Chapter> chaptersOf (const juce::File& file)
{
    // csv=p=0 prints each chapter as one comma-separated line with no section name.
    const auto listed = runShell ("ffprobe -v error -show_chapters -of csv=p=0 " + file.getFullPathName().quoted());
    std::vector<Chapter> chapters;
    std::istringstream lines (listed.outputText);

    // id,time_base,start,start_time,end,end_time,title
    for (std::string line; std::getline (lines, line);)
    {
        // The quote character keeps a quoted title containing commas in one token. Fields 3 and 5
        // are start_time and end_time in seconds.
        const auto fields = juce::StringArray::fromTokens (juce::String (line), ",", "\"");

        // Lines with fewer than seven fields are ignored rather than read as chapters.
        if (fields.size() >= 7)
            chapters.push_back ({ fields[3].getDoubleValue(), fields[5].getDoubleValue(), fields[6].unquoted().toStdString() });
    }

    return chapters;
}

void expectChapters (const juce::File& file, const std::vector<Chapter>& expected)
{
    const auto actual = chaptersOf (file);
    // Counts must match before the element-wise comparison can index safely.
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Starts must agree within a millisecond.
        EXPECT_NEAR (actual[i].start, expected[i].start, 0.001) << i;
        EXPECT_NEAR (actual[i].end, expected[i].end, 0.01) << i; // the last ends with the audio, as the container counts it
        EXPECT_EQ (actual[i].title, expected[i].title) << i;
    }
}

// Every channel is taken to be as long as channel 0, and `channels` must not be empty.
LoudnessMeter::Measurement measureSamples (const std::vector<std::vector<float>>& channels, double sampleRate)
{
    LoudnessMeter meter ((int) channels.size(), sampleRate);
    std::vector<const float*> pointers;

    for (const auto& channel : channels)
        pointers.push_back (channel.data());

    meter.addChannels (pointers.data(), channels[0].size());
    return meter.measure();
}

// Extends the CLI fixture with helpers that make source files in the test folder, some by the
// fixture's own writers and some through the ffmpeg program.
class RendererCompressed : public RendererCli
{
protected:
    /** Writes `channels` as a 32-bit float WAV. */
    juce::File writeWav (const juce::String& name, const std::vector<std::vector<float>>& channels, double sampleRate)
    {
        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        auto writer = createAudioWriter (wav, file.createOutputStream(), sampleRate, (int) channels.size(), 32);
        EXPECT_NE (writer, nullptr);
        std::vector<const float*> pointers;

        for (const auto& channel : channels)
            pointers.push_back (channel.data());

        // The length written is channel 0's length.
        writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
        return file;
    }

    /** A source WAV of speech-like sound, and its length. */
    juce::File speechWav (const juce::String& name, int numChannels, double sampleRate, double seconds, double peak = 0.5)
    {
        return writeWav (name, testspeech::speech (numChannels, sampleRate, seconds, peak, 7), sampleRate);
    }

    /** Makes `name` from `source` with the ffmpeg program; `arguments` sit between input and output. */
    juce::File encode (const juce::File& source, const juce::String& name, const juce::String& arguments)
    {
        // A failed encode is recorded as a test failure, but the file object is still returned so
        // the test can go on.
        const auto file = folder.getChildFile (name);
        const auto made = ffmpeg ("-i " + source.getFullPathName().quoted() + " " + arguments + " "
                                  + file.getFullPathName().quoted());
        EXPECT_EQ (made.exitCode, 0) << made.errorText;
        return file;
    }

    juce::File writeText (const juce::String& name, const juce::String& text)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    /** A small JPEG cover picture. */
    juce::File cover()
    {
        const auto file = folder.getChildFile ("cover.jpg");
        // The lavfi colour source makes a 32×32 frame; one frame is written, as JPEG by the file's
        // extension.
        ffmpeg ("-f lavfi -i color=c=orange:s=32x32 -frames:v 1 " + file.getFullPathName().quoted());
        return file;
    }
};

// The length of every speech source. At 48 kHz that is 288,000 frames; at 44.1 kHz, 264,600.
constexpr double speechSeconds = 6.0;
} // namespace

TEST_F (RendererCompressed, ReadsWhatPeopleRecordAsTheFfmpegProgramDecodesIt)
{
    const auto stereo = speechWav ("stereo.wav", 2, 48000.0, speechSeconds);
    const auto mono = speechWav ("mono.wav", 1, 44100.0, speechSeconds);
    const auto stereoFrames = (juce::int64) std::lround (speechSeconds * 48000.0);
    const auto monoFrames = (juce::int64) std::lround (speechSeconds * 44100.0);

    struct Case
    {
        const char* name;
        bool fromMono;
        const char* arguments;
        const char* codec; // the input's codec in the report
        bool exactLength; // gapless to the frame as FFmpeg writes it (its AAC encoder ends its last packet short)
    };

    const Case cases[] = {
        { "field recorder.mp3", false, "-c:a libmp3lame -b:a 192k", "MP3", true },
        { "phone memo.m4a", true, "-c:a aac -b:a 64k", "AAC", false },
        { "lossless.m4a", false, "-c:a alac -sample_fmt s32p", "ALAC", true },
        { "meeting.webm", false, "-c:a libopus -b:a 64k", "Opus", true },
        { "call.opus", true, "-c:a libopus -b:a 32k", "Opus", true },
        // Vorbis in WebM records no encoder delay: FFmpeg decodes it a little longer.
        { "browser.webm", true, "-c:a libvorbis -q:a 3", "Vorbis", false },
        // A video file: its first audio stream is taken.
        { "screen recording.mp4", false, "-f lavfi -i color=c=blue:s=64x64:d=6 -map 1:v -map 0:a -c:v mpeg4 -c:a aac -shortest",
          "AAC", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Mono sources are 44.1 kHz and stereo sources 48 kHz, so each case inherits one channel
        // count, rate and frame count together.
        const auto& source = c.fromMono ? mono : stereo;
        const int numChannels = c.fromMono ? 1 : 2;
        const double rate = c.fromMono ? 44100.0 : 48000.0;
        const auto sourceFrames = c.fromMono ? monoFrames : stereoFrames;
        const auto input = encode (source, c.name, c.arguments);
        const auto output = folder.getChildFile (juce::String (c.name) + ".wav");
        const auto report = folder.getChildFile (juce::String (c.name) + ".json");

        // --report writes a JSON record of the run; the input's codec name is read from it below.
        const auto result = run ("--mode bypass --report " + report.getFullPathName().quoted() + " "
                                 + input.getFullPathName().quoted() + " -o " + output.getFullPathName().quoted());
        ASSERT_EQ (result.exitCode, 0) << result.errorText;

        const auto reader = open (output);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, numChannels);
        // Opus always decodes at 48 kHz, so the mono 44.1 kHz call.opus comes out at 48 kHz.
        EXPECT_EQ (reader->sampleRate, c.codec == std::string ("Opus") ? 48000.0 : rate);
        EXPECT_TRUE (reader->usesFloatingPointData);

        // For Opus from 44.1 kHz the expected length is scaled to 48 kHz: 264,600 × 48000 / 44100
        // = 288,000 frames. Other exact cases keep the source count, and the rest may differ by up
        // to 1024 frames.
        if (c.exactLength)
            EXPECT_EQ (reader->lengthInSamples, c.codec == std::string ("Opus") && rate != 48000.0
                                                    ? (juce::int64) std::lround ((double) sourceFrames * 48000.0 / rate)
                                                    : sourceFrames);
        else
            EXPECT_NEAR ((double) reader->lengthInSamples, (double) sourceFrames, 1024.0);

        // Bypass gives back the decoded samples: the same as the ffmpeg
        // program's from the first sample (delay and priming cut alike).
        const auto ours = readAll (output);
        const auto theirs = decodeWithFfmpeg (input, numChannels);
        // The ffmpeg program's decode may run longer than ours but never shorter; samples are
        // compared only over our length.
        ASSERT_GE (theirs[0].size(), (size_t) ours.getNumSamples());
        float largest = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < ours.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (ours.getSample (ch, i) - theirs[(size_t) ch][(size_t) i]));

        // Both decoders must give the same samples to within 1e-6, from the first frame onwards.
        EXPECT_LE (largest, 1.0e-6f);

        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (report.loadFileAsString(), parsed).wasOk());
        // The report names the input's codec as the case's `codec` string.
        EXPECT_EQ (parsed["files"][0]["input_codec"].toString(), juce::String (c.codec));
    }
}

// ALAC is lossless, so 16-bit samples read back through the MP4 must equal the source exactly, as
// floats, with the same length.
TEST_F (RendererCompressed, ReadsLosslessAudioInMp4BitForBit)
{
    const auto source = writeInput ("in.wav", 2, 16, 44100.0, 20000);
    const auto input = encode (source, "in.m4a", "-c:a alac");
    const auto result = run ("--mode bypass $/in.m4a -o $/out.wav");
    ASSERT_EQ (result.exitCode, 0) << result.errorText;

    const auto expected = readAll (source);
    const auto actual = readAll (folder.getChildFile ("out.wav"));
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << ", " << i;
}

// Every case must fail with exit code 1 and a single "cannot read <path>: " line giving the
// reason, and must leave no output or temporary file.
TEST_F (RendererCompressed, RefusesDamagedAndUnfitFilesWithOneLineAndNoOutput)
{
    const auto stereo = speechWav ("source.wav", 2, 48000.0, speechSeconds);
    const auto mp3 = encode (stereo, "good.mp3", "-c:a libmp3lame -b:a 128k");
    const auto opus = encode (stereo, "good.opus", "-c:a libopus");
    const auto webm = encode (stereo, "good.webm", "-c:a libopus");
    const auto m4a = encode (stereo, "good.m4a", "-c:a aac");

    // A copy of `file`, cut to `fraction` of its length or with `count`
    // bytes from `at` (a fraction) overwritten by noise.
    const auto damaged = [this] (const juce::File& file, const juce::String& name, double fraction, int count = 0)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);

        if (count == 0)
        {
            bytes.setSize ((size_t) ((double) bytes.getSize() * fraction));
        }
        else
        {
            juce::Random random (42);
            auto* data = static_cast<juce::uint8*> (bytes.getData());

            for (size_t i = (size_t) ((double) bytes.getSize() * fraction), end = i + (size_t) count; i < end; ++i)
                data[i] = (juce::uint8) random.nextInt (256);
        }

        const auto copy = folder.getChildFile (name);
        EXPECT_TRUE (copy.replaceWithData (bytes.getData(), bytes.getSize()));
        return copy;
    };

    struct Case
    {
        juce::File input;
        const char* messagePart;
    };

    // `damaged` either cuts a copy to the given fraction of its bytes or overwrites `count` bytes
    // starting at that fraction. The fixed seed 42 makes the noise the same on every run. The
    // surround case copies the two source channels into a 5.1 layout with the pan filter. "picture
    // only.mp4" holds a video stream and no audio.
    const Case cases[] = {
        { damaged (mp3, "cut.mp3", 0.5), "damaged" },
        { damaged (mp3, "noise inside.mp3", 0.5, 4000), "damaged" },
        { damaged (opus, "cut.opus", 0.6), "damaged" },
        { damaged (webm, "cut.webm", 0.6), "damaged" },
        { damaged (m4a, "cut.m4a", 0.7), "damaged" },
        { encode (stereo, "surround.m4a", "-filter_complex \"[0:a]pan=5.1|FL=c0|FR=c1|FC=c0|LFE=c1|BL=c0|BR=c1\" -c:a aac"),
          "6 channels: only mono and stereo" },
        { encode (stereo, "picture only.mp4", "-f lavfi -i color=c=red:s=64x64:d=1 -map 1:v -c:v mpeg4"), "only video" },
        { writeText ("notes.mp3", "These are my show notes, not audio.\n"), "not an audio file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input.getFileName());
        const auto output = folder.getChildFile ("out.wav");
        const auto result = run (c.input.getFullPathName().quoted() + " -o " + output.getFullPathName().quoted());

        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.saidOneLine()) << result.errorText;
        // The message starts with the input's full path, so a user knows which file was refused.
        EXPECT_NE (result.errorText.find ("cannot read " + c.input.getFullPathName().toStdString() + ": "), std::string::npos)
            << result.errorText;
        EXPECT_NE (result.errorText.find (c.messagePart), std::string::npos) << result.errorText;
        EXPECT_FALSE (output.exists());
        // Temporary files begin with ".orvanta-render-"; none may remain after a refusal.
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, ".orvanta-render-*").isEmpty());
    }
}

TEST_F (RendererCompressed, WritesWhatPeoplePublishGaplessly)
{
    const auto stereo = speechWav ("stereo.wav", 2, 48000.0, speechSeconds);
    const auto mono = speechWav ("mono.wav", 1, 44100.0, speechSeconds);

    struct Case
    {
        const char* output;
        bool fromMono;
        const char* options;
        const char* codec;
        int rate;
        int bitRate; // CBR MP3 only, else 0
    };

    const Case cases[] = {
        { "episode.mp3", false, "", "mp3", 48000, 128000 },
        { "episode mono.mp3", true, "", "mp3", 44100, 64000 },
        { "episode 192.mp3", false, "--bitrate 192", "mp3", 48000, 192000 },
        { "episode.m4a", false, "", "aac", 48000, 0 },
        { "episode mono.m4a", true, "--bitrate 96", "aac", 44100, 0 },
        { "episode.opus", false, "", "opus", 48000, 0 },
        { "episode mono.opus", true, "", "opus", 48000, 0 }, // resampled from 44.1 kHz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto& input = c.fromMono ? mono : stereo;
        const int numChannels = c.fromMono ? 1 : 2;
        const double inputRate = c.fromMono ? 44100.0 : 48000.0;
        const auto output = folder.getChildFile (c.output);
        // Each output is rendered with the Medium mode, and its extension picks the encoder.
        const auto result = run (juce::String (c.options) + " --mode Medium " + input.getFullPathName().quoted() + " -o "
                                 + output.getFullPathName().quoted());
        ASSERT_EQ (result.exitCode, 0) << result.errorText;

        // -select_streams a limits the probe to the audio stream; duration_ts is its length in
        // time-base units.
        const auto stream = probe (output, "stream=codec_name,sample_rate,channels,bit_rate,duration_ts", "-select_streams a");
        EXPECT_EQ (stream.at ("codec_name"), c.codec);
        EXPECT_EQ (stream.at ("sample_rate"), std::to_string (c.rate));
        EXPECT_EQ (stream.at ("channels"), std::to_string (numChannels));

        // The bit rate is checked only for constant-rate MP3. With no --bitrate, stereo gets
        // 128000 and mono 64000.
        if (c.bitRate != 0)
        {
            EXPECT_EQ (stream.at ("bit_rate"), std::to_string (c.bitRate));
        }

        // Decoded, it is as long as what went in (at the codec's rate): the
        // ffmpeg program trims MP3 and Opus to the frame; for AAC it keeps the
        // padding of the last packet, so the MP4's own length is read.
        const auto expected = (juce::int64) std::llround (speechSeconds * inputRate * c.rate / inputRate);

        // The expected length works out to 6 s at the output rate. For "episode mono.opus" that is
        // 288,000 frames, although the input had 264,600 at 44.1 kHz. For AAC the MP4's
        // duration_ts is compared against that frame count.
        if (std::string (c.codec) == "aac")
        {
            EXPECT_EQ (stream.at ("duration_ts"), std::to_string (expected));
        }
        else
        {
            EXPECT_EQ ((juce::int64) decodeWithFfmpeg (output, numChannels)[0].size(), expected);
        }

        // Passes when the folder holds only the sources and outputs. Failing that, it still passes
        // if no dot-file is present, so a leftover temporary file fails the check.
        EXPECT_TRUE (folderHoldsOnly ({ "stereo.wav", "mono.wav", "episode.mp3", "episode mono.mp3", "episode 192.mp3",
                                        "episode.m4a", "episode mono.m4a", "episode.opus", "episode mono.opus" })
                     || folder.findChildFiles (juce::File::findFiles, false, ".*").isEmpty());
    }

    // A bit rate the codec does not take, or one for a lossless file: one line.
    for (const auto& [arguments, exitCode] : { std::pair<const char*, int> { "--bitrate 8 $/mono.wav -o $/low.mp3", 1 },
                                               { "--bitrate 128 $/mono.wav -o $/out.flac", 2 },
                                               { "--bitrate fast $/mono.wav -o $/out.mp3", 2 } })
    {
        SCOPED_TRACE (arguments);
        const auto refused = run (arguments);
        EXPECT_EQ (refused.exitCode, exitCode);
        EXPECT_TRUE (refused.saidOneLine()) << refused.errorText;
        EXPECT_FALSE (folder.getChildFile ("low.mp3").exists() || folder.getChildFile ("out.flac").exists()
                      || folder.getChildFile ("out.mp3").exists());
    }
}

TEST_F (RendererCompressed, CarriesTagsChaptersAndCoverArtAsAnotherProgramReadsThem)
{
    const auto source = speechWav ("source.wav", 2, 48000.0, speechSeconds);
    // An FFMETADATA file with tags and two chapters in milliseconds: 0–2500 and 2500–6000, which
    // are 0–2.5 s and 2.5–6.0 s.
    const auto chapters = writeText ("chapters.txt", ";FFMETADATA1\ntitle=Pilot\nartist=Ana\nalbum=The Show\ndate=2026\n"
                                                     "comment=first take\ntrack=3\n"
                                                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2500\ntitle=Hello\n"
                                                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2500\nEND=6000\ntitle=Main part\n");
    const auto picture = cover();
    const auto input = folder.getChildFile ("tagged.mp3");
    // The audio comes from the WAV, the cover from the JPEG marked as an attached picture, and the
    // tags and chapters from the text file, written as ID3v2.3.
    ASSERT_EQ (ffmpeg ("-i " + source.getFullPathName().quoted() + " -i " + chapters.getFullPathName().quoted() + " -i "
                       + picture.getFullPathName().quoted()
                       + " -map 0:a -map 2:v -map_metadata 1 -map_chapters 1 -c:a libmp3lame -c:v copy"
                         " -disposition:v attached_pic -id3v2_version 3 "
                       + input.getFullPathName().quoted())
                   .exitCode,
               0);

    for (const char* name : { "out.mp3", "out.m4a", "out.opus" })
    {
        SCOPED_TRACE (name);
        const auto output = folder.getChildFile (name);
        // `--tag key=value` replaces the input's value, and an empty value removes the tag.
        const auto result = run ("--tag artist=Ben --tag comment= $/tagged.mp3 -o " + output.getFullPathName().quoted());
        ASSERT_EQ (result.exitCode, 0) << result.errorText;

        // Opus keeps its tags in the stream, the others in the file.
        const bool opus = juce::String (name).endsWith (".opus");
        const auto tags = probe (output, opus ? "stream_tags" : "format_tags", opus ? "-select_streams a" : "");
        // Keys are matched without regard to case. "(none)" stands in when a key is absent.
        const auto tag = [&tags] (const std::string& key)
        {
            for (const auto& [k, v] : tags)
                if (juce::String (k).equalsIgnoreCase (juce::String ("TAG:" + key)))
                    return v;

            return std::string ("(none)");
        };

        EXPECT_EQ (tag ("title"), "Pilot");
        EXPECT_EQ (tag ("artist"), "Ben"); // set by --tag
        EXPECT_EQ (tag ("album"), "The Show");
        EXPECT_EQ (tag ("comment"), "(none)"); // removed by --tag comment=
        // Only the presence of the date is checked; its written form is not compared.
        EXPECT_NE (tag ("date"), "(none)");

        expectChapters (output, { { 0.0, 2.5, "Hello" }, { 2.5, 6.0, "Main part" } });

        // The cover goes where the format holds one.
        const auto pictureStream = probe (output, "stream=codec_name:stream_disposition=attached_pic", "-select_streams v");

        // Opus output carries no picture stream. MP3 and M4A must carry exactly one attached MJPEG
        // picture.
        if (opus)
        {
            EXPECT_TRUE (pictureStream.empty());
        }
        else
        {
            ASSERT_EQ (pictureStream.count ("DISPOSITION:attached_pic"), 1u);
            EXPECT_EQ (pictureStream.at ("DISPOSITION:attached_pic"), "1");
            EXPECT_EQ (pictureStream.at ("codec_name"), "mjpeg");
        }
    }

    // Chapters from a file of the user's, replacing the input's.
    writeText ("mine.txt", "00:00:00 Cold open\n\n00:00:01.5 Interview\n00:00:04.25 Outro\n");
    // Each line of the user's file is a time and a title, and blank lines are skipped. The last
    // chapter ends where the audio ends, at 6.0 s.
    const auto own = run ("--chapters $/mine.txt $/tagged.mp3 -o $/own.m4a");
    ASSERT_EQ (own.exitCode, 0) << own.errorText;
    expectChapters (folder.getChildFile ("own.m4a"), { { 0.0, 1.5, "Cold open" }, { 1.5, 4.25, "Interview" }, { 4.25, 6.0, "Outro" } });

    // A lossless recording's tags (and a FLAC's cover) go to a lossy output too.
    const auto flac = folder.getChildFile ("tagged.flac");
    // The FLAC gets the tags and the cover but no chapters; the WAV gets 16-bit samples and the
    // tags only.
    const auto wav = folder.getChildFile ("tagged.wav");
    ASSERT_EQ (ffmpeg ("-i " + source.getFullPathName().quoted() + " -i " + chapters.getFullPathName().quoted() + " -i "
                       + picture.getFullPathName().quoted()
                       + " -map 0:a -map 2:v -map_metadata 1 -c:v copy -disposition:v attached_pic " + flac.getFullPathName().quoted())
                   .exitCode,
               0);
    ASSERT_EQ (ffmpeg ("-i " + source.getFullPathName().quoted() + " -i " + chapters.getFullPathName().quoted()
                       + " -map 0:a -map_metadata 1 -c:a pcm_s16le " + wav.getFullPathName().quoted())
                   .exitCode,
               0);

    for (const auto& [recording, hasCover] : { std::pair (flac, true), std::pair (wav, false) })
    {
        SCOPED_TRACE (recording.getFileName());
        // Outputs are named from-flac.mp3 and from-wav.mp3.
        const auto output = folder.getChildFile ("from-" + recording.getFileExtension().substring (1) + ".mp3");
        const auto result = run (recording.getFullPathName().quoted() + " -o " + output.getFullPathName().quoted());
        ASSERT_EQ (result.exitCode, 0) << result.errorText;

        const auto tags = probe (output, "format_tags", "");
        // count() is checked first so a missing tag reads as "(none)" rather than making at()
        // throw.
        EXPECT_EQ (tags.count ("TAG:title") == 1 ? tags.at ("TAG:title") : "(none)", "Pilot");
        EXPECT_EQ (tags.count ("TAG:album") == 1 ? tags.at ("TAG:album") : "(none)", "The Show");
        EXPECT_EQ (tags.count ("TAG:track") == 1 ? tags.at ("TAG:track") : "(none)", "3");
        // Only the FLAC source had a cover, so only its MP3 may carry a picture stream.
        EXPECT_EQ (probe (output, "stream=codec_name:stream_disposition=attached_pic", "-select_streams v").count ("codec_name"),
                   hasCover ? 1u : 0u);
    }

    // A chapters file that does not read, a tag this does not carry: one line, exit code 2, nothing written.
    const std::pair<const char*, const char*> badChapters[] = {
        { "00:00:05", "line 1" },
        { "0:61:00 Too many minutes", "line 1" },
        { "00:00:05 Second\n00:00:01 First", "line 2 does not start after" },
        { "\n\n", "no chapters" },
        { "00:00:00.1234 Too fine", "line 1" },
    };

    // The bad chapter texts are: a time with no title, 61 minutes, times going backwards, only
    // blank lines, and a time with four decimal places. Each is written to bad.txt and must be
    // refused with exit code 2, a single line naming the problem, and no output.
    for (const auto& [text, messagePart] : badChapters)
    {
        SCOPED_TRACE (text);
        writeText ("bad.txt", text);
        const auto refused = run ("--chapters $/bad.txt $/tagged.mp3 -o $/bad.mp3");
        EXPECT_EQ (refused.exitCode, 2);
        EXPECT_TRUE (refused.saidOneLine()) << refused.errorText;
        EXPECT_NE (refused.errorText.find (messagePart), std::string::npos) << refused.errorText;
        EXPECT_FALSE (folder.getChildFile ("bad.mp3").exists());
    }

    // A missing chapters file, a tag key that is not carried (genre), and a --tag with no '=' are
    // all command-line errors with exit code 2.
    for (const char* arguments : { "--chapters $/missing.txt $/tagged.mp3 -o $/bad.mp3", "--tag genre=Talk $/tagged.mp3 -o $/bad.mp3",
                                   "--tag title $/tagged.mp3 -o $/bad.mp3" })
    {
        SCOPED_TRACE (arguments);
        const auto refused = run (arguments);
        EXPECT_EQ (refused.exitCode, 2);
        EXPECT_TRUE (refused.saidOneLine()) << refused.errorText;
        EXPECT_FALSE (folder.getChildFile ("bad.mp3").exists());
    }
}

TEST_F (RendererCompressed, HoldsTheTargetOnTheDecodedDeliveredFile)
{
    // The bundled voice sample made quiet and loud, a mono phone recording at
    // 44.1 kHz, a stereo 48 kHz take with hard peaks (clicks at 0.95 of full
    // scale, far over the speech).
    const juce::String sample = juce::String (ORVANTA_VOICE_SAMPLE).quoted();

    struct Input
    {
        juce::File file;
        int numChannels;
        double rate;
    };

    // Converts the voice sample to a 32-bit float WAV, with `arguments` placed between input and
    // output.
    const auto make = [this, &sample] (const char* name, const juce::String& arguments)
    {
        const auto file = folder.getChildFile (name);
        const auto made = ffmpeg ("-i " + sample + " " + arguments + " -c:a pcm_f32le " + file.getFullPathName().quoted());
        EXPECT_EQ (made.exitCode, 0) << made.errorText;
        return file;
    };

    // The peaks input adds a second source: on each channel, 0.5 ms clicks at ±0.95 every 1.3 s.
    // It is mixed in without normalising and cut to the length of the first input.
    const Input inputs[] = {
        { make ("quiet.wav", "-af volume=-14dB"), 2, 48000.0 },
        { make ("loud.wav", "-af volume=2.9dB"), 2, 48000.0 },
        { make ("phone.wav", "-ac 1 -ar 44100"), 1, 44100.0 },
        { make ("peaks.wav", "-f lavfi -i \"aevalsrc='if(lt(mod(t,1.3),0.0005),0.95,0)|if(lt(mod(t+0.4,1.3),0.0005),-0.95,0)'"
                             ":s=48000:d=13\" -filter_complex \"[0:a][1:a]amix=inputs=2:normalize=0:duration=first\""),
          2, 48000.0 },
    };

    // A summary table of what was delivered, printed at the end for a person to read.
    std::string table = "\ninput       format  target  delivered LUFS  delivered dBTP  encodings\n";

    for (const auto& input : inputs)
    {
        for (const char* extension : { "mp3", "m4a", "opus" })
        {
            const auto output = input.file.withFileExtension (extension);
            SCOPED_TRACE (output.getFileName());
            const auto report = folder.getChildFile ("report.json");
            const auto result = run ("--target podcast --report " + report.getFullPathName().quoted() + " "
                                     + input.file.getFullPathName().quoted() + " -o " + output.getFullPathName().quoted());
            ASSERT_EQ (result.exitCode, 0) << result.errorText;

            // The podcast target is -19 LUFS for mono and -16 LUFS for stereo.
            const double target = input.numChannels == 1 ? -19.0 : -16.0;
            // Opus decodes at 48 kHz, so its decoded samples are measured at that rate.
            const double rate = std::string (extension) == "opus" ? 48000.0 : input.rate;
            const auto delivered = measureSamples (decodeWithFfmpeg (output, input.numChannels), rate);

            // The decoded file must land within 0.1 LU of the target, with true peak at or under
            // -1 dBTP.
            EXPECT_NEAR (delivered.integratedLufs, target, 0.1);
            EXPECT_LE (delivered.truePeakDbtp, -1.0);

            // The report gives the figures of the decoded delivered file.
            juce::var parsed;
            ASSERT_TRUE (juce::JSON::parse (report.loadFileAsString(), parsed).wasOk());
            const auto& record = parsed["files"][0];
            // The report's after-loudness figures must agree with our measurement of the decoded
            // file to within 0.051.
            EXPECT_NEAR ((double) record["loudness_after"]["integrated_lufs"], delivered.integratedLufs, 0.051);
            EXPECT_NEAR ((double) record["loudness_after"]["true_peak_dbtp"], delivered.truePeakDbtp, 0.051);
            EXPECT_EQ (record["output_codec"].toString(), juce::String (extension == std::string ("m4a") ? "AAC" : extension == std::string ("mp3") ? "MP3" : "Opus"));
            // `encodings` counts how often the file was encoded; it must be at least one.
            EXPECT_GE ((int) record["encodings"], 1);

            char line[160];
            std::snprintf (line, sizeof (line), "%-11s %-7s %6.1f  %14.2f  %14.2f  %9d\n", input.file.getFileName().toRawUTF8(),
                           extension, target, delivered.integratedLufs, delivered.truePeakDbtp, (int) record["encodings"]);
            table += line;
        }
    }

    // Printed to stdout, so the figures show in the test log.
    std::cout << table;
}

TEST_F (RendererCompressed, RemovesWhatAKilledRunLeftAndNothingElse)
{
    // Long enough that the run is still writing when it is killed.
    const auto in = folder.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());

    for (const char* name : { "a.wav", "b.wav" })
        writeWav ("in/" + juce::String (name), testspeech::speech (2, 48000.0, 120.0, 0.5, 5), 48000.0);

    const auto out = folder.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());

    // Started as a user would, killed as soon as it has a file half-written.
    const auto pidFile = folder.getChildFile ("pid");
    // The renderer runs in the background in a subshell with its output discarded; `$!` stores its
    // process id in pidFile.
    runShell ("(" + juce::String (ORVANTA_RENDER_BINARY).quoted() + " --target podcast --jobs 2 "
              + in.getFullPathName().quoted() + " -o " + out.getFullPathName().quoted() + " >/dev/null 2>&1 & echo $! > "
              + pidFile.getFullPathName().quoted() + ")");
    // Matches the renderer's own unfinished-file names: the ".orvanta-render-" prefix followed by
    // further dash- and dot-separated parts.
    const auto unfinished = [&out] { return out.findChildFiles (juce::File::findFiles, false, ".orvanta-render-*-*.*.*"); };

    // Polls every 50 ms, up to 600 times (30 s), until at least one unfinished file exists.
    for (int i = 0; i < 600 && unfinished().size() < 1; ++i)
        juce::Thread::sleep (50);

    // SIGKILL cannot be caught, so the renderer gets no chance to clean up. The loop then waits
    // until `kill -0` finds no such process.
    runShell ("kill -9 " + pidFile.loadFileAsString().trim() + "; while kill -0 " + pidFile.loadFileAsString().trim()
              + " 2>/dev/null; do sleep 0.05; done");
    const auto left = unfinished();
    ASSERT_FALSE (left.isEmpty()) << "the run finished before it could be killed";

    // Not the renderer's: left alone whatever their names look like.
    for (const char* decoy : { ".orvanta-render-notes.txt", "orvanta-render-999999-1.a.wav.part", ".a.wav.part",
                               ".orvanta-render-999999-x.a.wav.part", ".orvanta-render-999999-1.a.wav.tmp" })
        ASSERT_TRUE (out.getChildFile (decoy).replaceWithText ("keep me"));

    // --overwrite lets the run replace any output the killed run already finished.
    const auto again = run ("--mode bypass --overwrite $/in -o $/out");
    EXPECT_EQ (again.exitCode, 0) << again.errorText;
    // The count in the message must equal the number of unfinished files found after the kill.
    EXPECT_NE (again.errorText.find ("orvanta-render: removed " + std::to_string (left.size()) + " unfinished file"),
               std::string::npos)
        << again.errorText;
    EXPECT_NE (again.errorText.find ("an interrupted run left in " + out.getFullPathName().toStdString() + "\n"),
               std::string::npos);

    for (const auto& file : left)
        EXPECT_FALSE (file.exists()) << file.getFileName();

    for (const char* decoy : { ".orvanta-render-notes.txt", "orvanta-render-999999-1.a.wav.part", ".a.wav.part",
                               ".orvanta-render-999999-x.a.wav.part", ".orvanta-render-999999-1.a.wav.tmp" })
        EXPECT_TRUE (out.getChildFile (decoy).exists()) << decoy;

    // The second run also completes both outputs.
    EXPECT_TRUE (out.getChildFile ("a.wav").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("b.wav").existsAsFile());
}

TEST_F (RendererCompressed, EncodesABatchOnSeveralThreadsAsOnOne)
{
    const auto in = folder.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());
    const auto source = speechWav ("in/take.wav", 2, 48000.0, speechSeconds);
    // Three different inputs in one folder: a 48 kHz WAV, a mono 44.1 kHz AAC and an MP3.
    encode (source, "in/memo.m4a", "-ac 1 -ar 44100 -c:a aac");
    encode (source, "in/field.mp3", "-c:a libmp3lame");

    for (const char* format : { "mp3", "opus" })
    {
        SCOPED_TRACE (format);
        // --format sets the output format for a folder input, and each output takes its input's
        // name with that extension.
        const auto one = run ("--target podcast --format " + juce::String (format) + " --jobs 1 $/in -o $/one");
        const auto several = run ("--target podcast --format " + juce::String (format) + " --jobs 3 $/in -o $/several");
        ASSERT_EQ (one.exitCode, 0) << one.errorText;
        ASSERT_EQ (several.exitCode, 0) << several.errorText;

        for (const char* name : { "take", "memo", "field" })
        {
            const auto file = juce::String (name) + "." + format;
            const auto a = folder.getChildFile ("one").getChildFile (file);
            const auto b = folder.getChildFile ("several").getChildFile (file);
            ASSERT_TRUE (a.existsAsFile()) << file;
            // The files must be byte-identical, so running several jobs changes nothing in what is
            // written.
            EXPECT_TRUE (a.hasIdenticalContentTo (b)) << file;
        }

        // Both output folders are removed so the next format starts empty.
        folder.getChildFile ("one").deleteRecursively();
        folder.getChildFile ("several").deleteRecursively();
    }
}

TEST_F (RendererCompressed, ALongFileIsEncodedOnceWithWhatItsEncoderChangesTriedFirst)
{
    // Three minutes or more: the encoder is first tried on the opening stretch,
    // and what it changed there is allowed for before the whole file is
    // encoded. MP3 at 128 kbit/s takes 0.4 LU off the loudness of this voice,
    // more than the 0.1 LU a delivered file may miss by: without that trial
    // it is encoded more than once. Opus and AAC put back more of the peaks
    // over the whole file than the trial shows, which the aim allows for: on
    // this take Opus was otherwise encoded twice.
    const auto input = folder.getChildFile ("long.wav");
    // -stream_loop 40 repeats the voice sample and -t 400 cuts the result to 400 seconds.
    ASSERT_EQ (ffmpeg ("-stream_loop 40 -i " + juce::String (ORVANTA_VOICE_SAMPLE).quoted() + " -t 400 -c:a pcm_f32le "
                       + input.getFullPathName().quoted())
                   .exitCode,
               0);

    for (const char* name : { "long.mp3", "long.opus", "long.m4a" })
    {
        SCOPED_TRACE (name);
        const auto output = folder.getChildFile (name);
        const auto report = folder.getChildFile ("long.json");
        const auto result = run ("--target podcast --report " + report.getFullPathName().quoted() + " $/long.wav -o "
                                 + output.getFullPathName().quoted());
        ASSERT_EQ (result.exitCode, 0) << result.errorText;
        // A successful run not on a terminal writes nothing to stderr.
        EXPECT_TRUE (result.errorText.empty()) << result.errorText;

        const auto decoded = decodeWithFfmpeg (output, 2);
        const auto delivered = measureSamples (decoded, 48000.0);
        EXPECT_NEAR (delivered.integratedLufs, -16.0, 0.1);
        EXPECT_LE (delivered.truePeakDbtp, -1.0);
        // The decoded file must be exactly 400 × 48000 = 19,200,000 frames long, with no padding
        // or loss.
        EXPECT_EQ ((juce::int64) decoded[0].size(), (juce::int64) 400 * 48000);

        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (report.loadFileAsString(), parsed).wasOk());
        // The report must record exactly one encoding for the whole file.
        EXPECT_EQ ((int) parsed["files"][0]["encodings"], 1);
    }
}
