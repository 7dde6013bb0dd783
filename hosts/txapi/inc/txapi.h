/*
 * The filter interface of txhost: the initialisation record of FilterInit,
 * the filter context of a request with its server functions, the request
 * record, the data of the request and response events, and the record of
 * ServerSupport function 1 (send the response status and headers).
 */
#ifndef TXAPI_H
#define TXAPI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Results of FilterInit and TerminateFilter. */
#define TX_FILTER_READY 2
#define TX_FILTER_FAILED 3

/* Events of HttpFilterProc. */
#define TX_EVENT_RAW_READ 1
#define TX_EVENT_REQUEST 2 /* the request head has been read */
#define TX_EVENT_URL_MAP 4
#define TX_EVENT_AUTHENTICATE 8
#define TX_EVENT_ACCESS 16
#define TX_EVENT_RESPONSE 32 /* before the server sends its own response head */
#define TX_EVENT_END 128

/* Results of an event. */
#define TX_CONTINUE 0 /* the server carries on with the request */
#define TX_FINISHED 1 /* the filter has answered */
#define TX_ERROR 3

/* ServerSupport functions. */
#define TX_SEND_RESPONSE_HEADER 1

#define TX_DESCRIPTION_SIZE 256

typedef struct TX_FILTER_VERSION {
    unsigned long ServerFilterVersion; /* in: the server's version number */
    unsigned long FilterVersion;       /* out */
    unsigned long EventMask;           /* out */
    char FilterDesc[TX_DESCRIPTION_SIZE];
} TX_FILTER_VERSION;

typedef struct TX_REQUEST {
    char* URL;      /* the filter may cut and unescape it in place */
    char* Protocol;
    const unsigned char* ClientCert; /* DER, or NULL */
    unsigned long ClientCertLen;
} TX_REQUEST;

typedef struct TX_FILTER_CONTEXT TX_FILTER_CONTEXT;

/* Each function answers 1 on success and 0 with *error set. */
struct TX_FILTER_CONTEXT {
    void* pFilterContext; /* the filter's own, NULL at the start of a request */
    void* ServerContext;
    int (*GetRequest)(TX_FILTER_CONTEXT* fc, TX_REQUEST** request, unsigned long* error);
    int (*GetRequestContents)(TX_FILTER_CONTEXT* fc, const char** contents,
                              unsigned long* length, unsigned long* error);
    /* The value NUL-terminated in buffer; an absent variable is the empty text. */
    int (*GetServerVariable)(TX_FILTER_CONTEXT* fc, const char* name, char* buffer,
                             unsigned long size, unsigned long* error);
    int (*WriteClient)(TX_FILTER_CONTEXT* fc, const char* data, unsigned long length,
                       unsigned long reserved, unsigned long* error);
    /* Request memory, freed by the server when the request ends. */
    void* (*AllocMem)(TX_FILTER_CONTEXT* fc, unsigned long size, unsigned long* error);
    int (*ServerSupport)(TX_FILTER_CONTEXT* fc, unsigned long function, void* argument,
                         void* reserved1, unsigned long reserved2, unsigned long* error);
};

/* Data of event 2. */
typedef struct TX_REQUEST_HEADERS {
    /* The raw head as received: request line, header lines, empty line. */
    int (*GetRawHeaders)(TX_FILTER_CONTEXT* fc, const char** text, unsigned long* length,
                         unsigned long* error);
} TX_REQUEST_HEADERS;

/* Data of event 32. */
typedef struct TX_RESPONSE {
    unsigned long ResponseCode;
    const char* ReasonText;
    /* "Name: value\r\n" lines added to the server's response head. */
    int (*AddHeader)(TX_FILTER_CONTEXT* fc, const char* headers, unsigned long* error);
} TX_RESPONSE;

/* Argument of ServerSupport function 1. */
typedef struct TX_SEND_HEADER {
    unsigned long Status;
    const char* Reason;
    const char* Headers; /* header lines and the closing empty line, then any text */
} TX_SEND_HEADER;

#ifdef __cplusplus
}
#endif

#endif
