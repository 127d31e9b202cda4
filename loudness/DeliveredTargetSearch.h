#pragma once

/** Brings a lossy file to its loudness target as it will be delivered: after
    encoding, the file is decoded and measured, and encoded again where that
    missed.

    An encoder moves true peaks up by a few tenths of a dB (it cuts the highs
    and shifts phases, so the waveform between samples changes) and the
    loudness by a few hundredths to tenths (the highs it cuts). Each encoding is
    measured decoded. One whose true peak came out over the ceiling is made
    again with the limiter's ceiling lowered by overshootFactor times the
    overshoot plus peakMarginDb: the overshoot varies from one encoding to the
    next, and grows with the limiting a lower ceiling asks for. One that missed the loudness by more than `tolerance` is made again
    aimed off by what the encoder changed: the next gain is found where the
    audio going into the encoder measures the target minus that change (the
    caller finds it, without encoding, as for a lossless file). At most
    maxEncodings are made; the one kept is the first within both, else the
    best: under the ceiling before anything else, then nearest the target. */
class DeliveredTargetSearch final
{
public:
    static constexpr double tolerance = 0.1; // LU
    static constexpr int maxEncodings = 4;
    static constexpr double peakMarginDb = 0.1;
    static constexpr double overshootFactor = 1.25;

    struct Setting
    {
        double gainDb;
        double limitDbtp; // the limiter's ceiling
    };

    DeliveredTargetSearch (double targetLufs, double ceilingDbtp) noexcept;

    /** What an encoding made with `setting` measured: the audio that went
        into the encoder (`encodedLufs`) and the decoded file. An unmeasurable
        loudness (NaN or -inf) counts as on target. True when another encoding
        should be made (see nextLimitDbtp and nextAimLufs). */
    bool record (Setting setting, double encodedLufs, double deliveredLufs, double deliveredTruePeakDbtp) noexcept;

    /** The limiter's ceiling for the next encoding. */
    double nextLimitDbtp() const noexcept;

    /** The loudness the audio going into the next encoding should measure. */
    double nextAimLufs() const noexcept;

    /** The encoding to keep, counted from 0, and what it measured. */
    int getChosen() const noexcept { return chosen; }
    const Setting& getChosenSetting() const noexcept { return encodings[chosen].setting; }
    double getChosenLufs() const noexcept { return encodings[chosen].lufs; }
    double getChosenTruePeak() const noexcept { return encodings[chosen].truePeak; }
    bool chosenIsUnderCeiling() const noexcept { return ! encodings[chosen].over; }
    int getNumEncodings() const noexcept { return count; }

private:
    struct Encoding
    {
        Setting setting {};
        double encodedLufs = 0.0, lufs = 0.0, truePeak = 0.0, miss = 0.0;
        bool over = false;
    };

    const double target, ceiling;
    Encoding encodings[maxEncodings];
    int count = 0, chosen = 0;
};
