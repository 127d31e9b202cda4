#include "FfmpegLog.h"

extern "C"
{
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace
{
// The log of the decoding or encoding running on this thread (each runs on
// one thread: codecs are opened with a single thread of their own).
thread_local FfmpegLog* current = nullptr;
} // namespace

void FfmpegLog::install()
{
    static std::once_flag once;
    std::call_once (once, [] { av_log_set_callback (&FfmpegLog::record); });
}

FfmpegLog::Scope::Scope (FfmpegLog& log) : previous (current) { current = &log; }

FfmpegLog::Scope::~Scope() { current = previous; }

void FfmpegLog::record (void*, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_ERROR || current == nullptr || ! current->error.empty())
        return;

    char line[512] = {};
    std::vsnprintf (line, sizeof (line), format, arguments);
    std::string text (line);

    while (! text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();

    if (! text.empty())
        text[0] = (char) std::tolower ((unsigned char) text[0]);

    current->error = text.empty() ? "FFmpeg reported an error" : text;
}

std::string FfmpegLog::describe (int errorCode)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror (errorCode, text, sizeof (text));
    std::string result (text);

    if (! result.empty())
        result[0] = (char) std::tolower ((unsigned char) result[0]);

    return result;
}
