#pragma once

#include <functional>
#include <thread>

/** Where a loudness target's forecasts may run beside the chain. The engine
    starts no thread of its own: it is given one of these where threads exist
    (the renderer), and none where they do not (the browser), with the same
    numbers either way. */
class WorkThreads
{
public:
    virtual ~WorkThreads() = default;

    /** A thread running `work`, or none (and `work` not run) when the system
        cannot make one. One started `besideTheChain` takes only what the
        chain's threads leave of the machine. Work that runs out of memory
        stops, leaving what it was to make unmade. */
    virtual std::thread start (std::function<void()> work, bool besideTheChain) = 0;
};
