/*
 * The server functions that branthttpd offers its plug-ins, exported by
 * ordinal (ordinal_N). Every function takes the request handle first and
 * answers its outcome in the last argument.
 */
#ifndef BRAPI_H
#define BRAPI_H

#ifdef __cplusplus
extern "C" {
#endif

#define HTTPD_SUCCESS 0
#define HTTPD_BUFFER_TOO_SMALL 6
#define HTTPD_EOF 8 /* end of data; also: no such variable */

typedef void* HTTPD_HANDLE;

/* 11: a request variable into buffer; *length in: its size, out: the
 * value's length (the size needed with HTTPD_BUFFER_TOO_SMALL). */
void ordinal_11(HTTPD_HANDLE handle, const char* name, unsigned long* name_length, char* buffer,
                unsigned long* length, long* outcome);
/* 12: sets a request variable to value_length bytes. */
void ordinal_12(HTTPD_HANDLE handle, const char* name, unsigned long* name_length,
                const char* value, unsigned long* value_length, long* outcome);
/* 15: request body bytes; *length in: wanted, out: read. */
void ordinal_15(HTTPD_HANDLE handle, char* buffer, unsigned long* length, long* outcome);
/* 16: response body bytes (the status and headers from the variables go first). */
void ordinal_16(HTTPD_HANDLE handle, const char* data, unsigned long* length, long* outcome);
/* 18, 19: a line to the error log and the trace log. */
void ordinal_18(HTTPD_HANDLE handle, const char* text, unsigned long* length, long* outcome);
void ordinal_19(HTTPD_HANDLE handle, const char* text, unsigned long* length, long* outcome);
/* 21: the attributes of a file name as "name: value" lines. */
void ordinal_21(HTTPD_HANDLE handle, const char* name, unsigned long* name_length, char* buffer,
                unsigned long* length, long* outcome);
/* 23: the file of a path; the further arguments may be NULL. */
void ordinal_23(HTTPD_HANDLE handle, const char* path, unsigned long* path_length, char* buffer,
                unsigned long* length, char* extra, unsigned long* extra_length, long* outcome);

#define HTTPD_extract ordinal_11
#define HTTPD_set ordinal_12
#define HTTPD_read ordinal_15
#define HTTPD_write ordinal_16
#define HTTPD_log_error ordinal_18
#define HTTPD_log_trace ordinal_19
#define HTTPD_attributes ordinal_21
#define HTTPD_translate ordinal_23

#ifdef __cplusplus
}
#endif

#endif
