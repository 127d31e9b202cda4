#pragma once

/** Brings a lossy file to its loudness target as it will be delivered: after
    encoding, the file is decoded and measured, and encoded again where that
    missed.

    An encoder moves true peaks up by a few tenths of a dB (it cuts the highs
    and shifts phases, so the waveform between samples changes) and the
    loudness by a few hundredths. So each encoding is measured decoded; one
    whose true peak came out over the ceiling is made again with the limiter's
    ceiling lowered by the overshoot plus peakMarginDb (the overshoot varies a
    little from one encoding to the next), and one that missed the loudness by
    more than `tolerance` with the gain corrected by the miss. At most
    maxEncodings are made; the one kept is the first within both, else the
    best: under the ceiling before anything else, then nearest the target. */
class DeliveredTargetSearch final
{
public:
    static constexpr double tolerance = 0.1; // LU
    static constexpr int maxEncodings = 3;
    static constexpr double peakMarginDb = 0.1;

    struct Setting
    {
        double gainDb;
        double limitDbtp; // the limiter's ceiling
    };

    /** The first encoding is made with `first`. */
    DeliveredTargetSearch (double targetLufs, double ceilingDbtp, Setting first) noexcept;

    /** What to encode with now. */
    const Setting& next() const noexcept { return setting; }

    /** What the encoding made with next() measured decoded (an unmeasurable
        loudness, NaN or -inf, counts as on target). True when another
        encoding should be made, with a new next(). */
    bool record (double deliveredLufs, double deliveredTruePeakDbtp) noexcept;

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
        double lufs = 0.0, truePeak = 0.0, miss = 0.0;
        bool over = false;
    };

    const double target, ceiling;
    Setting setting;
    Encoding encodings[maxEncodings];
    int count = 0, chosen = 0;
};
