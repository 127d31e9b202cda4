#include "ReferenceRenders.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new ReferenceRenders (ORVANTA_RENDERER));
    return RUN_ALL_TESTS();
}
