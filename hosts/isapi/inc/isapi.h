// The filter and extension interface of the IIS server, as the plug-ins
// call it. A call that fails answers FALSE and leaves its Win32 error
// number in errno (the thread's last error, which every module of the
// process shares).
#ifndef ISAPI_H
#define ISAPI_H

#include <cstdint>

using BOOL = int;
using DWORD = std::uint32_t;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// ---- Filter -------------------------------------------------------------

constexpr DWORD SF_MAX_FILTER_DESC_LEN = 257;

struct HTTP_FILTER_VERSION {
    DWORD dwServerFilterVersion;
    DWORD dwFilterVersion;
    char lpszFilterDesc[SF_MAX_FILTER_DESC_LEN];
    DWORD dwFlags;
};

constexpr DWORD SF_NOTIFY_SECURE_PORT = 0x1;
constexpr DWORD SF_NOTIFY_NONSECURE_PORT = 0x2;
constexpr DWORD SF_NOTIFY_LOG = 0x200;
constexpr DWORD SF_NOTIFY_AUTHENTICATION = 0x2000;
constexpr DWORD SF_NOTIFY_PREPROC_HEADERS = 0x4000;
constexpr DWORD SF_NOTIFY_ORDER_HIGH = 0x80000;

constexpr DWORD SF_STATUS_REQ_FINISHED = 0x8000000;
constexpr DWORD SF_STATUS_REQ_FINISHED_KEEP_CONN = 0x8000001;
constexpr DWORD SF_STATUS_REQ_NEXT_NOTIFICATION = 0x8000002;
constexpr DWORD SF_STATUS_REQ_HANDLED_NOTIFICATION = 0x8000003;
constexpr DWORD SF_STATUS_REQ_ERROR = 0x8000004;

constexpr DWORD SF_REQ_SEND_RESPONSE_HEADER = 0;

struct HTTP_FILTER_CONTEXT {
    DWORD cbSize;
    DWORD Revision;
    void* ServerContext;
    DWORD ulReserved;
    BOOL fIsSecurePort;
    void* pFilterContext;  // the filter's own, per request
    BOOL (*GetServerVariable)(HTTP_FILTER_CONTEXT* pfc, const char* name, void* buffer,
                              DWORD* size);
    BOOL (*AddResponseHeaders)(HTTP_FILTER_CONTEXT* pfc, const char* headers, DWORD reserved);
    BOOL (*WriteClient)(HTTP_FILTER_CONTEXT* pfc, const void* buffer, DWORD* bytes,
                        DWORD reserved);
    // Freed by the server with the request.
    void* (*AllocMem)(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD reserved);
    // SF_REQ_SEND_RESPONSE_HEADER: p1 the status text ("401 Access Denied"),
    // p2 further header text or 0.
    BOOL (*ServerSupportFunction)(HTTP_FILTER_CONTEXT* pfc, DWORD request, void* p1,
                                  std::uintptr_t p2, std::uintptr_t p3);
};

// SF_NOTIFY_PREPROC_HEADERS. "url" names the request URL; SetHeader with an
// empty value removes the header.
struct HTTP_FILTER_PREPROC_HEADERS {
    BOOL (*GetHeader)(HTTP_FILTER_CONTEXT* pfc, const char* name, void* buffer, DWORD* size);
    BOOL (*SetHeader)(HTTP_FILTER_CONTEXT* pfc, const char* name, const char* value);
    BOOL (*AddHeader)(HTTP_FILTER_CONTEXT* pfc, const char* name, const char* value);
    DWORD dwReserved;
};

struct HTTP_FILTER_AUTHENT {
    char* pszUser;
    DWORD cbUserBuff;
    char* pszPassword;
    DWORD cbPasswordBuff;
};

struct HTTP_FILTER_LOG {
    const char* pszClientHostName;
    const char* pszClientUserName;
    const char* pszServerName;
    const char* pszOperation;
    const char* pszTarget;
    const char* pszParameters;
    DWORD dwHttpStatus;
    DWORD dwWin32Status;
    DWORD dwBytesSent;
    DWORD dwBytesRecvd;
    DWORD msTimeForProcessing;
};

// ---- Extension ----------------------------------------------------------

constexpr DWORD HSE_MAX_EXT_DLL_NAME_LEN = 256;

struct HSE_VERSION_INFO {
    DWORD dwExtensionVersion;
    char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
};

constexpr DWORD HSE_STATUS_SUCCESS = 1;
constexpr DWORD HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2;
constexpr DWORD HSE_STATUS_PENDING = 3;
constexpr DWORD HSE_STATUS_ERROR = 4;

constexpr DWORD HSE_REQ_SEND_RESPONSE_HEADER = 3;
constexpr DWORD HSE_REQ_MAP_URL_TO_PATH = 1001;
constexpr DWORD HSE_REQ_GET_CERT_INFO_EX = 1015;

constexpr DWORD HSE_IO_SYNC = 1;

struct EXTENSION_CONTROL_BLOCK {
    DWORD cbSize;
    DWORD dwVersion;
    void* ConnID;
    DWORD dwHttpStatusCode;
    char lpszLogData[80];
    const char* lpszMethod;
    const char* lpszQueryString;
    const char* lpszPathInfo;
    const char* lpszPathTranslated;
    DWORD cbTotalBytes;  // the body's length
    DWORD cbAvailable;   // bytes of it at lpbData
    unsigned char* lpbData;
    const char* lpszContentType;
    BOOL (*GetServerVariable)(void* conn, const char* name, void* buffer, DWORD* size);
    BOOL (*WriteClient)(void* conn, const void* buffer, DWORD* bytes, DWORD flags);
    BOOL (*ReadClient)(void* conn, void* buffer, DWORD* size);
    // 3: p1 the status text, p3 the header text (with its closing empty line).
    // 1001: p1 the URL buffer, rewritten to the path, p2 its size (in/out).
    // 1015: p1 a CERT_CONTEXT_EX.
    BOOL (*ServerSupportFunction)(void* conn, DWORD request, void* p1, DWORD* p2, DWORD* p3);
};

constexpr DWORD X509_ASN_ENCODING = 1;
constexpr DWORD CERT_FLAG_PRESENT = 1;  // bit 0 of dwCertificateFlags

struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    unsigned char* pbCertEncoded;
    DWORD cbCertEncoded;  // out: the certificate's length, also when it does not fit
    void* pCertInfo;
    void* hCertStore;
};

struct CERT_CONTEXT_EX {
    CERT_CONTEXT CertContext;
    DWORD cbAllocated;  // the size of pbCertEncoded
    DWORD dwCertificateFlags;
};

// Win32 errors of GetServerVariable.
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_INVALID_INDEX = 1413;

#endif
