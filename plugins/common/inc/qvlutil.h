/*
 * Small routines of the plug-in core: level lists, Base64, the session-affinity
 * id of a request, the environment, libraries and the first-byte file lock.
 */
#ifndef QVLUTIL_H
#define QVLUTIL_H

#include "qvlrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "TRACE", "INFORM", "WARNING", "ERROR" in any case, separated by blanks,
 * "|", ",", newlines or carriage returns; the text is cut up in place. 0, or 1
 * with mask 0 for an unknown word or a text of separators only. */
int qvlu_parse_log_levels(char* text, int* mask);

/* 0-9 for digits, 10-35 for letters of either case, -1 otherwise. */
int qvlu_hex_value(int c);

/* The value of the first four hexadecimal digits: 0, 1 (fewer than four
 * digits) or 3 (NULL arguments). */
int qvlu_parse_hex4(const char* text, unsigned int* value);

/* Removes carriage returns, newlines, blanks and tabs in place; answers the
 * new length. */
int qvlu_strip_whitespace(char* text);

/* Strips the text of white space in place, then decodes it into out, which
 * must hold 3 * (stripped length / 4) + 1 bytes (as many bytes as the text has
 * characters always suffice); a NUL follows the bytes. "=" counts as padding wherever it
 * stands. 0, or 1 for NULL arguments or a bad text. */
int qvlu_base64_decode(char* text, unsigned char* out, int* length);

/* Standard Base64 with "=" padding; out holds 4 * ((length + 2) / 3)
 * characters, no NUL is written. 0, or 1 for NULL arguments. */
int qvlu_base64_encode(const unsigned char* data, char* out, int length, int* out_length);

/* The value of ";name=" in the stub's req_uri, running to the next ";".
 * 0, 1 (none) or 3; an empty name gives start NULL, length 0 and 0. */
int qvlu_find_url_param(const qvl_request_stub* stub, const char* name, const char** start,
                        int* length);

/* The value of the cookie name in the first Cookie header that holds it
 * (the last match in that header). 0, 1 (none) or 3. */
int qvlu_find_cookie_value(const qvl_request_stub* stub, const char* name, const char** start,
                           int* length);

/* The session id of a request: the cookie cookie_name, else the URL
 * parameter "jsessionid". The value is not copied: start points into the
 * stub's texts. */
int qvlu_locate_clone_id_in_session_state(const qvl_request_stub* stub, const char* cookie_name,
                                          const char** start, int* length, qvl_logger* logger);

/* NAME=old:text when the variable is set, else NAME=text. 0, or the system's
 * result; 0 with nothing changed when memory runs out; 3 for NULL arguments. */
int qvlu_append_env(const char* name, const char* text);
int qvlu_append_path_env(const char* directory);

/* 0, or the system's error code (126 when the library cannot be loaded);
 * the error text is left empty. */
int qvlu_load_library(char* error_text, int size, const char* path, void** handle);

/* 0, or the system's error code (127 when the export is missing); flag is
 * not used. */
int qvlu_get_proc(void* handle, int flag, const char* name, void** function);

/* Locks (waiting) or unlocks the first byte of an open file. 0 or 1. */
int qvlu_lock_file(int fd, qvl_logger* logger);
int qvlu_unlock_file(int fd, qvl_logger* logger);

#ifdef __cplusplus
}
#endif

#endif
