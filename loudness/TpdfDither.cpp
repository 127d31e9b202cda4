#include "TpdfDither.h"

TpdfDither::TpdfDither (std::uint64_t seed) noexcept
    // splitmix64 of the seed: xorshift needs a state that is not zero, and
    // nearby seeds (one per channel) should start far apart.
    : state ([seed]
             {
                 std::uint64_t z = seed + 0x9e3779b97f4a7c15ULL;
                 z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
                 z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
                 z ^= z >> 31;
                 return z != 0 ? z : 1;
             }())
{
}

double TpdfDither::nextUniform() noexcept
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;

    // The top 53 bits of the scrambled state, as a double in [0, 1).
    return (double) ((state * 0x2545f4914f6cdd1dULL) >> 11) * 0x1.0p-53;
}

double TpdfDither::next() noexcept
{
    const double first = nextUniform();
    return first - nextUniform();
}
