// Prints orvanta-render's own dither values, one per line, for the web tests to
// compare the page's generator with: dither-reference SEED COUNT.
#include "TpdfDither.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: dither-reference SEED COUNT\n");
        return 2;
    }

    TpdfDither dither (std::strtoull (argv[1], nullptr, 0));
    const long count = std::strtol (argv[2], nullptr, 10);

    for (long i = 0; i < count; ++i)
        std::printf ("%.17g\n", dither.next());

    return 0;
}
