#include "HostileAudio.h"

#include <cstring>
#include <limits>

namespace
{
// Up to half a second at 48 kHz: long enough for the expander and leveler to ride
// fully to one side, short enough that ten minutes hold thousands of changes.
constexpr std::uint32_t longestSegment = 24000;
} // namespace

HostileAudio::HostileAudio (std::uint32_t seed) noexcept
    : state (0x9e3779b97f4a7c15ull ^ seed)
{
}

std::uint32_t HostileAudio::nextBits() noexcept
{
    // xorshift64*: the same stream on every machine and compiler.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (std::uint32_t) ((state * 0x2545f4914f6cdd1dull) >> 32);
}

std::uint32_t HostileAudio::nextBelow (std::uint32_t limit) noexcept
{
    return (std::uint32_t) (((std::uint64_t) nextBits() * limit) >> 32);
}

float HostileAudio::uniformBipolar() noexcept
{
    // 24 bits of resolution over [-1, 1], both ends reachable.
    return (float) (nextBits() >> 8) / 8388607.5f - 1.0f;
}

float HostileAudio::randomSubnormal() noexcept
{
    // Exponent field 0, mantissa non-zero, either sign.
    const std::uint32_t mantissa = (nextBits() & 0x007fffffu) | 1u;
    const std::uint32_t bits = (nextBits() & 0x80000000u) | mantissa;
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

float HostileAudio::hostileValue() noexcept
{
    switch (nextBelow (7))
    {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return 1.0e30f;
        case 4: return -1.0e30f;
        case 5: return randomSubnormal();
        default: return nextBits() & 1u ? 1.0f : -1.0f;
    }
}

float HostileAudio::sampleOf (Kind kind) noexcept
{
    switch (kind)
    {
        case Kind::notANumber: return std::numeric_limits<float>::quiet_NaN();
        case Kind::plusInfinity: return std::numeric_limits<float>::infinity();
        case Kind::minusInfinity: return -std::numeric_limits<float>::infinity();
        case Kind::plusHuge: return 1.0e30f;
        case Kind::minusHuge: return -1.0e30f;
        case Kind::plusDc: return 1.0f;
        case Kind::minusDc: return -1.0f;
        case Kind::subnormal: return randomSubnormal();
        case Kind::whiteNoise: return uniformBipolar();
        case Kind::noiseWithHostileSpikes: return nextBelow (32) == 0 ? hostileValue() : uniformBipolar();
        case Kind::silence:
        case Kind::numKinds: break;
    }

    return 0.0f;
}

void HostileAudio::startSegments() noexcept
{
    const auto numKinds = (std::uint32_t) Kind::numKinds;

    if (left.remaining == 0)
        left = { (Kind) nextBelow (numKinds), 1 + nextBelow (longestSegment) };

    if (right.remaining == 0)
    {
        // Half the time the right channel follows the left, as a stereo fault would.
        right = nextBits() & 1u ? left : Segment { (Kind) nextBelow (numKinds), 1 + nextBelow (longestSegment) };
    }
}

void HostileAudio::fill (float* leftOut, float* rightOut, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        startSegments();
        leftOut[i] = sampleOf (left.kind);
        rightOut[i] = sampleOf (right.kind);
        --left.remaining;
        --right.remaining;
    }
}
