// The validation tests' plug-in: the built LV2 bundle, hosted through lilv.

#include "HostedEffect.h"
#include "Lv2Effect.h"
#include "Lv2Plugin.h"

#include <memory>
#include <mutex>

namespace
{
/** One lilv world with the bundle loaded, shared by every instance, and the lock that
    keeps lilv to one thread at a time. */
struct LoadedBundle
{
    std::mutex worldLock;
    Lv2Plugin plugin { ORVANTA_LV2_BUNDLE, ORVANTA_LV2_URI };
};

LoadedBundle& loadedBundle()
{
    static LoadedBundle bundle;
    return bundle;
}
} // namespace

std::unique_ptr<HostedEffect> openEffect (double sampleRate, int maxBlockSize)
{
    auto& bundle = loadedBundle();
    return std::make_unique<Lv2Effect> (bundle.plugin, bundle.worldLock, sampleRate, maxBlockSize);
}
