#pragma once

#include <mutex>
#include <shared_mutex>

/** libebur128 (1.2) writes its module-wide tables (the gates' factors, the
    histogram's step boundaries) afresh in every ebur128_init(), while adding
    frames and gating read them. The values written are always the same, but a
    write racing a read is a data race all the same, and the renderer measures
    several files on several threads at once: a state is made with this lock
    held exclusively and used with it held shared. */
std::shared_mutex& ebur128Lock();
