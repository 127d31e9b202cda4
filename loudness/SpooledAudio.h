#pragma once

#include <memory>

/** The chain's output as a loudness target keeps it between its passes: the
    audio's channels, then the limiter's readings of each frame (PeakReadings),
    readable again from the first frame as often as a target needs, by several
    readers at once when its forecasts run on threads. The renderer keeps it in
    a file; the browser in memory or in chunks of its own. */
class SpooledAudio
{
public:
    virtual ~SpooledAudio() = default;

    /** Reads a spool from its first frame on. */
    class Reader
    {
    public:
        virtual ~Reader() = default;

        /** The next numFrames (at most the maxFrames it was opened for) of
            each channel, the readings last; false when the spool holds fewer
            or cannot be read. */
        virtual bool read (float* const* channels, int numFrames) = 0;
    };

    /** A reader from the first frame for up to maxFrames at a time; null when
        the spool cannot be read. */
    virtual std::unique_ptr<Reader> openReader (int maxFrames) const = 0;
};
