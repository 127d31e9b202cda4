// RenderedFile: which of the two temporaries holds a render's file, and a lossy one as measured delivered.
#pragma once

#include "DeliveredLoudness.h"

/** What a render leaves for FileRenderer to measure and rename into place. */
struct RenderedFile
{
    int kept = 0; // the temporary (0 or 1) that holds the file to keep
    DeliveredLoudness::Result delivered; // a lossy output, decoded and measured, when it was
};
