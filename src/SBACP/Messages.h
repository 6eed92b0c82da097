// The canceller's message functions. Every text goes to MessageSink, a process-wide output
// function (standard output by default) that a host or a test may replace before use.
#pragma once

typedef void (*SBACP_MessageSinkFn)(const char* text);

extern SBACP_MessageSinkFn MessageSink;

// Formats printf-style; a text longer than the 511 characters of the buffer is cut.
void PrintMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "WARNING: ", the text and "\n", as three calls of the sink.
void PrintWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "FATAL ERROR: ", the text and "\n", then the process ends with exit code -1.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
