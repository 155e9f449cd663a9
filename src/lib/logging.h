// logging.h: the process-wide log level and the call-site macros over the one sink, gxlog.
// Every message carries "function:line:" and is written only when the level allows it.
#pragma once

#include <glyphane/glyphane.h>

// Process-wide log level; -1 (silent) until a context sets it. Plain by design: written at
// context start-up, read everywhere without synchronisation.
extern int loglevel;

#define GX_LOG_AT(level, fmt, ...)                                             \
  do {                                                                         \
    if (loglevel >= (level)) {                                                 \
      gxlog("%s:%d:" fmt "\n", __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                          \
  } while (0)

// The same, naming a function other than the enclosing one (helpers that report for a caller).
#define GX_LOG_AS(level, func, fmt, ...)                                     \
  do {                                                                       \
    if (loglevel >= (level)) {                                               \
      gxlog("%s:%d:" fmt "\n", (func), __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                        \
  } while (0)

#define logpanic(fmt, ...) GX_LOG_AT(GXLOGLEVEL_PANIC, fmt __VA_OPT__(, ) __VA_ARGS__)
#define logfatal(fmt, ...) GX_LOG_AT(GXLOGLEVEL_FATAL, fmt __VA_OPT__(, ) __VA_ARGS__)
#define logerror(fmt, ...) GX_LOG_AT(GXLOGLEVEL_ERROR, fmt __VA_OPT__(, ) __VA_ARGS__)
#define logwarn(fmt, ...) GX_LOG_AT(GXLOGLEVEL_WARNING, fmt __VA_OPT__(, ) __VA_ARGS__)
#define loginfo(fmt, ...) GX_LOG_AT(GXLOGLEVEL_INFO, fmt __VA_OPT__(, ) __VA_ARGS__)
#define logverbose(fmt, ...) GX_LOG_AT(GXLOGLEVEL_VERBOSE, fmt __VA_OPT__(, ) __VA_ARGS__)
#define logdebug(fmt, ...) GX_LOG_AT(GXLOGLEVEL_DEBUG, fmt __VA_OPT__(, ) __VA_ARGS__)
#define logtrace(fmt, ...) GX_LOG_AT(GXLOGLEVEL_TRACE, fmt __VA_OPT__(, ) __VA_ARGS__)
