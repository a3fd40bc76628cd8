#pragma once

#include "toolkit/log/logger.h"

// Writes one message when the logger's level is at least `threshold`, labelled with the level name of `name`:
// some notices are wanted from the ERROR level on but read as information.
#define TK_LOG_NAMED(threshold, name, expr)                         \
    do {                                                            \
        if (GetLogLevel() >= (threshold)) {                         \
            LogStreamGuard tk_log_guard_;                           \
            LogStream::Stream(tk_log_guard_.Get()) << expr;         \
            WriteLogLine(tk_log_guard_.Get(), (name));              \
        }                                                           \
    } while (0)
