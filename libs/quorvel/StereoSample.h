#pragma once

namespace quorvel
{
/** One left/right sample pair, passed and returned by value. */
struct StereoSample
{
    float left;
    float right;
};
} // namespace quorvel
