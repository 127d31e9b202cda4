#include "Ebur128Lock.h"

std::shared_mutex& ebur128Lock()
{
    static std::shared_mutex lock;
    return lock;
}
