/*
 * Runs a program as a child process without a shell and reports how it ended and what it printed.
 * runCommand builds argv and an environment list, sends the child's standard input to /dev/null
 * and its output and error to two temporary files, and spawns it with a PATH search. It then waits
 * for the child and reads both files back, and CaptureFiles deletes them as runCommand returns.
 */
#include "Command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace
{
std::string readAll (const std::filesystem::path& path)
{
    std::ifstream stream (path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

/** The two files the child writes into, removed when done. */
struct CaptureFiles
{
    CaptureFiles()
    {
        // The process id plus a per-process counter keeps names apart across programs and across
        // calls: orvanta-package-command-4242-0.out, then -1.out.
        const auto base = std::filesystem::temp_directory_path()
                          / ("orvanta-package-command-" + std::to_string (getpid()) + "-" + std::to_string (counter++));
        output = base.string() + ".out";
        errors = base.string() + ".err";
    }

    ~CaptureFiles()
    {
        std::error_code ignored;
        std::filesystem::remove (output, ignored);
        std::filesystem::remove (errors, ignored);
    }

    static inline int counter = 0;
    std::string output, errors;
};
} // namespace

CommandResult runCommand (const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment)
{
    CommandResult result;

    // These pointers point into arguments, so they stay valid only while that vector lives; the
    // trailing null ends the list.
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    // This process's environment, with the given names replaced.
    std::vector<std::string> variables;

    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);

        // The name is the text before the first '=': LC_ALL=POSIX is dropped when environment
        // holds LC_ALL, and the new value is appended below.
        if (environment.count (variable.substr (0, variable.find ('='))) == 0)
            variables.push_back (variable);
    }

    for (const auto& [name, value] : environment)
        variables.push_back (name + "=" + value);

    std::vector<char*> envp;

    for (auto& variable : variables)
        envp.push_back (variable.data());

    envp.push_back (nullptr);

    CaptureFiles capture;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // A child that reads input then sees end of file instead of waiting.
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, capture.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, capture.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    pid_t child = 0;
    const int error = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    // posix_spawnp returns an error number instead of setting errno; exitCode stays -1 on this
    // path.
    if (error != 0)
    {
        result.failure = "cannot start " + arguments[0] + ": " + std::strerror (error);
        return result;
    }

    int status = 0;

    // Retries when a signal interrupts the wait.
    while (waitpid (child, &status, 0) < 0)
    {
        if (errno != EINTR)
        {
            result.failure = "lost track of " + arguments[0];
            return result;
        }
    }

    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else
        result.failure = arguments[0] + " was killed by signal " + std::to_string (WTERMSIG (status));

    // Read only after the child has ended, so each file is complete.
    result.output = readAll (capture.output);
    result.errors = readAll (capture.errors);
    return result;
}
