#pragma once

#include <cstdarg>
#include <string>

/** FFmpeg's libraries log their findings (a corrupt frame, a file that ended
    early) instead of returning them. This keeps them off the console and
    hands the first error to whoever is decoding or encoding on this thread,
    so that damage FFmpeg would conceal is still reported. */
class FfmpegLog final
{
public:
    /** Routes FFmpeg's log through this class; safe to call more than once. */
    static void install();

    /** An FFmpeg error code as a phrase to follow a colon ("invalid data found ..."). */
    static std::string describe (int errorCode);

    /** The first error logged while a Scope of this log was open, or empty. */
    const std::string& firstError() const noexcept { return error; }

    /** Collects what FFmpeg logs on this thread into `log` while it lives. */
    class Scope final
    {
    public:
        explicit Scope (FfmpegLog& log);
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        FfmpegLog* previous;
    };

private:
    static void record (void*, int level, const char* format, va_list arguments);

    std::string error;
};
