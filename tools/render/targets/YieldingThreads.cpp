#include "YieldingThreads.h"

#include <new>
#include <system_error>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
/** The calling thread yields to every thread of ordinary priority. */
void yieldToTheChain()
{
#if defined(__linux__)
    setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 19);
#endif
}
} // namespace

std::thread YieldingThreads::start (std::function<void()> work, bool besideTheChain)
{
    try
    {
        return std::thread (
            [work = std::move (work), besideTheChain]
            {
                if (besideTheChain)
                    yieldToTheChain();

                try
                {
                    work();
                }
                catch (const std::bad_alloc&)
                {
                    // What the work was to make is left unmade: the forecast
                    // makes it itself.
                }
            });
    }
    catch (const std::system_error&)
    {
        return {};
    }
}
