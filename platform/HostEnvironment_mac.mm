#include "platform/HostEnvironment.h"

#import <Foundation/Foundation.h>

namespace quorvel::platform
{
juce::String userFullName()
{
    @autoreleasepool
    {
        NSString* name = NSFullUserName();
        return name != nil ? juce::String::fromUTF8 ([name UTF8String]) : juce::String();
    }
}

juce::String hostApplicationPath()
{
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName();
}
} // namespace quorvel::platform
