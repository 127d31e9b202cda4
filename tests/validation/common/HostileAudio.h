#pragma once

#include <cstdint>

/** A deterministic stream of what no host should send and every plug-in must
    survive: NaN, +-infinity, +-1e30, DC at +-1, subnormals, full-scale white noise,
    noise strewn with all of those, and silence between. Each channel runs segments
    of one kind, from a single pair up to half a second, sometimes both channels
    alike and sometimes not. Made block by block, so ten minutes need no memory. */
class HostileAudio
{
public:
    explicit HostileAudio (std::uint32_t seed) noexcept;

    /** Writes the stream's next `numFrames` pairs. */
    void fill (float* left, float* right, int numFrames) noexcept;

    /** A number in [0, limit) from the same generator, for choices that go with
        the stream (block lengths). */
    std::uint32_t nextBelow (std::uint32_t limit) noexcept;

private:
    enum class Kind : std::uint32_t
    {
        notANumber,
        plusInfinity,
        minusInfinity,
        plusHuge,
        minusHuge,
        plusDc,
        minusDc,
        subnormal,
        whiteNoise,
        noiseWithHostileSpikes,
        silence,
        numKinds
    };

    struct Segment
    {
        Kind kind = Kind::silence;
        std::uint32_t remaining = 0;
    };

    std::uint32_t nextBits() noexcept;
    float uniformBipolar() noexcept;
    float randomSubnormal() noexcept;
    float hostileValue() noexcept;
    float sampleOf (Kind kind) noexcept;
    void startSegments() noexcept;

    std::uint64_t state;
    Segment left, right;
};
