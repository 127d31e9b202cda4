#pragma once

#include <cstdint>
#include <vector>

/** The gating of ITU-R BS.1770-4 over 400 ms blocks of K-weighted energy, in
    memory that does not grow with the audio: the blocks are kept on a histogram
    of 0.01 LU steps from the absolute gate up, each step with the exact energy
    of its blocks, so only blocks within 0.01 LU of the relative gate are judged
    by their step (its centre). */
class GatedBlocks final
{
public:
    GatedBlocks();

    /** One block's mean square, K-weighted and summed over the channels. */
    void add (double blockEnergy);

    /** -inf when no block passes the gates. */
    double getIntegratedLufs() const;

    static double lufsOf (double energy);

private:
    std::vector<std::uint64_t> blockCounts;
    std::vector<double> blockEnergies;
};
