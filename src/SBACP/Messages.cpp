/*
 * Printf-style message functions. Each formats into a stack buffer of kMessageSize bytes and hands
 * the text to the replaceable MessageSink; FatalError also ends the process.
 */
#include "SBACP/Messages.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// Default sink: writes the text to standard output unchanged, with no newline added.
void StdoutSink(const char* text)
{
    fputs(text, stdout);
}

// Each call formats into its own buffer, so cancellers on different threads never share one.
const int kMessageSize = 512;

} // namespace

SBACP_MessageSinkFn MessageSink = StdoutSink;

void PrintMessage(const char* format, ...)
{
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    MessageSink(text);
}

void PrintWarning(const char* format, ...)
{
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    MessageSink("WARNING: ");
    MessageSink(text);
    MessageSink("\n");
}

void FatalError(const char* format, ...)
{
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    MessageSink("FATAL ERROR: ");
    MessageSink(text);
    MessageSink("\n");
    // Flushes what the default sink wrote to standard output before the process ends.
    fflush(stdout);
    exit(-1);
}
