#include "ExtractedPackage.h"
#include "ReferenceRenders.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Registered in this order: the package is unpacked before its renderer runs.
    auto* package = new ExtractedPackage (ORVANTA_PACKAGE_FILE);
    ::testing::AddGlobalTestEnvironment (package);
    ::testing::AddGlobalTestEnvironment (new ReferenceRenders (package->installed ("usr/bin/orvanta-render")));
    return RUN_ALL_TESTS();
}
