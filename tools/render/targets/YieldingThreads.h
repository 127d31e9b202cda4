#pragma once

#include "WorkThreads.h"

/** The renderer's threads for a target's forecasts: plain std::threads, those
    beside the chain at the lowest priority, so that the chain's own threads
    are never slowed by them. */
class YieldingThreads final : public WorkThreads
{
public:
    std::thread start (std::function<void()> work, bool besideTheChain) override;
};
