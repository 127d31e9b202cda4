#include "RenderReport.h"

#include "LoudnessTable.h"

#include <cmath>
#include <cstdio>

namespace
{
juce::String hex4 (unsigned value)
{
    char text[8];
    std::snprintf (text, sizeof (text), "\\u%04x", value & 0xffffu);
    return text;
}

/** A number with this many decimals, or null for none or one that is not finite. */
juce::String number (std::optional<double> value, int decimals)
{
    return value && std::isfinite (*value) ? LoudnessTable::formatValue (*value, decimals) : juce::String ("null");
}

juce::String text (const juce::String& value)
{
    return value.isEmpty() ? juce::String ("null") : RenderReport::quote (value);
}

juce::String loudness (const std::optional<LoudnessMeter::Measurement>& measurement, const juce::String& indent)
{
    if (! measurement)
        return "null";

    juce::String out;
    out << "{\n"
        << indent << "  \"integrated_lufs\": " << number (measurement->integratedLufs, 2) << ",\n"
        << indent << "  \"lra_lu\": " << number (measurement->loudnessRangeLu, 2) << ",\n"
        << indent << "  \"true_peak_dbtp\": " << number (measurement->truePeakDbtp, 2) << ",\n"
        << indent << "  \"sample_peak_dbfs\": " << number (measurement->samplePeakDbfs, 2) << ",\n"
        << indent << "  \"max_momentary_lufs\": " << number (measurement->maxMomentaryLufs, 2) << ",\n"
        << indent << "  \"max_short_term_lufs\": " << number (measurement->maxShortTermLufs, 2) << "\n"
        << indent << "}";
    return out;
}

juce::String count (const std::optional<int>& value)
{
    return value ? juce::String (*value) : juce::String ("null");
}

juce::String shardOf (const BatchPlan::Sharing& sharing)
{
    juce::String out;
    out << "  \"shard\": {\n"
        << "    \"index\": " << sharing.share.index << ",\n"
        << "    \"count\": " << sharing.share.count << ",\n"
        << "    \"plan_inputs\": " << sharing.inputCount << ",\n"
        << "    \"plan_bytes\": " << sharing.inputBytes << ",\n"
        << "    \"plan_fingerprint\": \"" << sharing.fingerprint << "\",\n"
        << "    \"plan\": [";

    for (size_t i = 0; i < sharing.entries.size(); ++i)
    {
        const auto& entry = sharing.entries[i];
        out << (i == 0 ? "\n" : ",\n") << "      {\"input\": " << RenderReport::quote (entry.inputName)
            << ", \"bytes\": " << (entry.bytes ? juce::String (*entry.bytes) : juce::String ("null"))
            << ", \"shard\": " << entry.share << "}";
    }

    return out << (sharing.entries.empty() ? "]\n" : "\n    ]\n") << "  },\n";
}

juce::String record (const FileRecord& file, const RenderOptions& options)
{
    const juce::String indent ("      ");
    std::optional<double> targetLufs, ceiling;

    if (options.target)
    {
        ceiling = options.target->ceilingDbtp;

        // A preset asks less of a mono file: known once the file has been opened.
        if (file.numChannels)
            targetLufs = options.target->lufsFor (*file.numChannels);
        else if (options.target->monoLufs == options.target->stereoLufs)
            targetLufs = options.target->stereoLufs;
    }

    const std::optional<double> sampleRate = file.sampleRate;
    const bool wholeRate = sampleRate && *sampleRate == std::floor (*sampleRate);

    juce::String out;
    out << "    {\n"
        << indent << "\"input\": " << RenderReport::quote (file.input) << ",\n"
        << indent << "\"output\": " << text (file.output) << ",\n"
        << indent << "\"status\": \"" << FileRecord::statusName (file.status) << "\",\n"
        << indent << "\"error\": " << text (file.error) << ",\n"
        << indent << "\"note\": " << text (file.note) << ",\n"
        << indent << "\"mode\": " << RenderReport::quote (RenderOptions::modeName (options.modeValue)) << ",\n"
        << indent << "\"target_lufs\": " << number (targetLufs, 1) << ",\n"
        << indent << "\"target_true_peak_dbtp\": " << number (ceiling, 1) << ",\n"
        << indent << "\"duration_s\": " << number (file.durationSeconds, 6) << ",\n"
        << indent << "\"sample_rate_hz\": " << number (sampleRate, wholeRate ? 0 : 3) << ",\n"
        << indent << "\"channels\": " << (file.numChannels ? juce::String (*file.numChannels) : juce::String ("null")) << ",\n"
        << indent << "\"input_codec\": " << text (file.inputCodec) << ",\n"
        << indent << "\"output_codec\": " << text (file.outputCodec) << ",\n"
        << indent << "\"bitrate_kbps\": " << count (file.bitrateKbps) << ",\n"
        << indent << "\"output_sample_rate_hz\": " << count (file.outputSampleRate) << ",\n"
        << indent << "\"encodings\": " << count (file.encodings) << ",\n"
        << indent << "\"loudness_before\": " << loudness (file.loudnessBefore, indent) << ",\n"
        << indent << "\"loudness_after\": " << loudness (file.loudnessAfter, indent) << ",\n"
        << indent << "\"gain_db\": " << number (file.gainDb, 3) << ",\n"
        << indent << "\"limiter_max_reduction_db\": " << number (file.limiterReductionDb, 3) << ",\n"
        << indent << "\"time_s\": " << number (file.seconds, 3) << "\n"
        << "    }";
    return out;
}
} // namespace

juce::String RenderReport::quote (const juce::String& value)
{
    juce::String out ("\"");

    for (auto c = value.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = (juce::uint32) c.getAndAdvance();

        switch (character)
        {
            case '"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            default:
                if (character >= 0x20 && character < 0x7f)
                {
                    out << juce::String::charToString ((juce::juce_wchar) character);
                }
                else if (character > 0xffff)
                {
                    const auto above = character - 0x10000;
                    out << hex4 (0xd800 + (above >> 10)) << hex4 (0xdc00 + (above & 0x3ff));
                }
                else
                {
                    out << hex4 (character);
                }
        }
    }

    return out << "\"";
}

juce::String RenderReport::toJson (const std::vector<FileRecord>& records, const RenderOptions& options,
                                  const BatchPlan::Sharing* sharing)
{
    juce::String out;
    out << "{\n  \"version\": " << version << ",\n  \"tool\": \"orvanta-render\",\n";

    if (sharing != nullptr)
        out << shardOf (*sharing);

    out << "  \"files\": [";

    for (size_t i = 0; i < records.size(); ++i)
        out << (i == 0 ? "\n" : ",\n") << record (records[i], options);

    out << (records.empty() ? "]\n}\n" : "\n  ]\n}\n");
    return out;
}

juce::String RenderReport::write (const juce::File& file, const std::vector<FileRecord>& records,
                                  const RenderOptions& options, const BatchPlan::Sharing* sharing)
{
    return writeText (file, toJson (records, options, sharing), options.reportPath);
}

juce::String RenderReport::writeText (const juce::File& file, const juce::String& json, const juce::String& name)
{
    const auto cannotWrite = "cannot write the report " + name + ": ";

    if (file.isDirectory())
        return cannotWrite + "it is a folder";

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    if (! temporary.getFile().replaceWithData (json.toRawUTF8(), json.getNumBytesAsUTF8()))
        return cannotWrite + "the folder is not writable, or the disk is full";

    if (! temporary.overwriteTargetFileWithTemporary())
        return cannotWrite + "renaming the finished report into place failed";

    return {};
}
