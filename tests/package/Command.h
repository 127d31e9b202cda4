#pragma once

#include <map>
#include <string>
#include <vector>

/** What a program printed and how it ended. */
struct CommandResult
{
    int exitCode = -1; // -1 when it could not start or did not exit normally
    std::string output;
    std::string errors;
    std::string failure; // why it could not start, when it could not
};

/** Runs a program without a shell, its standard output and error collected apart,
    with `environment` added to (or replacing in) this process's environment. */
CommandResult runCommand (const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {});
