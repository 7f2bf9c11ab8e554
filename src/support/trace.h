#pragma once
// Trace points of the start-up and the worker threads. Every caller passes kTraceFile, which
// is never opened: by default a trace line goes nowhere. A user who wants the trace sets the
// environment variable TARNEL_TRACE to a file path; the lines are then appended to that file,
// each with a time stamp (UTC) and the calling thread's id. Safe to call from any thread.
#include <cstdarg>

inline constexpr char kTraceFile[] = "c:\\kvr_log.txt";
inline constexpr char kTraceVariable[] = "TARNEL_TRACE";

#if defined(__GNUC__)
#define TARNEL_PRINTF_FORMAT(format_index, first_arg) \
    __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define TARNEL_PRINTF_FORMAT(format_index, first_arg)
#endif

// `file` is accepted for the callers' sake and ignored; the destination is TARNEL_TRACE.
void WriteLog(const char* file, const char* format, ...) TARNEL_PRINTF_FORMAT(2, 3);

// TARNEL_TRACE is read once, at the first trace line; this reads it again.
void ReloadTraceSetting();
