#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

/** One instance of the built plug-in as a host drives it, whatever its format. The
    validation tests are written once against this and run by a VST3 host and an LV2
    host, each in its own program.

    Threads, as hosts use them: open, close, save, restore and idle on the host's
    main thread; process on any one thread at a time; automate from any thread. */
class HostedEffect
{
public:
    virtual ~HostedEffect() = default;

    /** Runs `numFrames` pairs through in place; 0 up to the largest block given when
        the instance was opened. */
    virtual void process (float* left, float* right, int numFrames) = 0;

    /** Host automation of Mode (normalised 0..1); reaches the plug-in in order, with
        the next block or, when more is queued than one block carries, the blocks
        after it. */
    virtual void automateMode (float value) = 0;

    /** True while automation is queued that the plug-in has not been sent yet. */
    virtual bool automationPending() { return false; }

    /** The value of Mode the host holds now: what it last sent or what the plug-in
        last told it; nothing when neither has happened. */
    virtual std::optional<float> hostSeenMode() = 0;

    /** The plug-in's state as the host stores it in a session. */
    virtual std::vector<char> saveState() = 0;

    /** Applies a stored state, as a host does when it reopens a session or loads a
        preset. */
    virtual void restoreState (const std::vector<char>& state) = 0;

    /** Lets the host's main thread do its routine work (messages, timers). */
    virtual void idle() {}

    /** What the host found wrong in the plug-in's side of the format's protocol so
        far; empty when nothing was. */
    virtual std::string protocolFaults() const { return {}; }
};

/** A new instance of the plug-in under test, prepared for `sampleRate` and blocks of
    up to `maxBlockSize` pairs; throws std::runtime_error when it cannot be opened.
    Each format's test program defines it. */
std::unique_ptr<HostedEffect> openEffect (double sampleRate, int maxBlockSize);
