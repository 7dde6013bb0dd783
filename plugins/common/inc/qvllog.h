/*
 * The plug-in family's logger: a chain of sinks, each with a level mask and a
 * write function. Every library carries its own copy of this state, so each
 * library writes its own trace file <qvl.logs.dir>/trace.log.<id>.<time>.
 */
#ifndef QVLLOG_H
#define QVLLOG_H

#include <stddef.h>
#include <time.h>

#include "qvlrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity of a time text (24 characters and the terminator). */
#define QVL_TIME_TEXT_SIZE 26

/* Sets up this library's chain: the trace-file sink, then adapter_sink (or
 * NULL). A second call hands back the same head and opens nothing. 0 or 1. */
int qvlu_init_logger(qvl_props* cfg, const char* plugin_id, qvl_logger* adapter_sink,
                     qvl_logger** logger);

/* The same with the file base (a path) and the mask given directly. */
int qvlu_init_logger_named(const char* file_base, const char* suffix, int level_mask,
                           qvl_logger* adapter_sink, qvl_logger** logger);

/* Formats once (at most 4095 characters) and hands the text to every sink of
 * the chain whose mask shares a bit with level. Answers the formatted length,
 * 0 when nothing was formatted. */
int qvlu_log(qvl_logger* logger, int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* 1 when some sink of the chain takes a bit of level. */
int qvlu_log_wants(qvl_logger* logger, int level);

/* Closes the trace file and marks this library's logger uninitialised; the
 * caller's reference is left as it is. */
void qvlu_close_logger(qvl_logger** logger);

/* Changes the mask of a trace-file sink that has been set up; any other sink
 * is left alone. */
void qvlu_set_log_level(qvl_logger* sink, int mask);

/* The standard-output sink (mask 15); no library chains it by itself. */
qvl_logger* qvlu_get_console_sink(void);

void qvlu_file_sink(qvl_logger* sink, int level, const char* text);
void qvlu_console_sink(qvl_logger* sink, int level, const char* text);

/* The local time in the form "Wed Jan 02 02:03:55 1980" (the day zero-padded),
 * or the empty text when the time cannot be converted. Answers out. */
char* qvlu_time_string(char* out, size_t size);
char* qvlu_format_time(time_t when, char* out, size_t size);

/* Appends "." and the time text, with blanks made "-" and ":" made "."; the
 * path before it is never altered. 1 (path unchanged) when it does not fit. */
int qvlu_append_timestamp(char* path, size_t capacity);

/* Replaces every occurrence of from in a NUL-terminated text; NULL is ignored. */
void qvlu_replace_char(char* text, char from, char to);

#ifdef __cplusplus
}
#endif

#endif
