/* The public C API of the SSL engine (libpyxtls.so): environments over key
 * databases, secure sockets, their attributes and certificate information. */
#ifndef PYXTLSAPI_H
#define PYXTLSAPI_H

#include <stddef.h>
#include <stdint.h>

#if defined(PYX_BUILDING_PYXTLS)
#define PYX_TLS_API __attribute__((visibility("default")))
#else
#define PYX_TLS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque 32-bit handles; 0 means none. */
typedef uint32_t pyx_env_handle;
typedef uint32_t pyx_soc_handle;

/* Filled by the cipher-information supplier. */
typedef struct pyx_cipher_info {
    int32_t word0;
    char v3_cipher_specs[64];
    char v2_cipher_specs[32];
    int32_t flags;
} pyx_cipher_info;

typedef struct pyx_cert_info_element {
    int id;
    const char* value;
    int length;
} pyx_cert_info_element;

typedef int (*pyx_cipher_info_supplier)(int level, pyx_cipher_info* info, void* reserved);

#ifdef __cplusplus
static_assert(offsetof(pyx_cipher_info, v3_cipher_specs) == 4, "V3 list at byte 4");
static_assert(offsetof(pyx_cipher_info, v2_cipher_specs) == 68, "V2 list at byte 68");
static_assert(offsetof(pyx_cipher_info, flags) == 100, "flag word at byte 100");
static_assert(sizeof(pyx_cipher_info) == 104, "record of 104 bytes");
#else
_Static_assert(offsetof(pyx_cipher_info, v3_cipher_specs) == 4, "V3 list at byte 4");
_Static_assert(offsetof(pyx_cipher_info, v2_cipher_specs) == 68, "V2 list at byte 68");
_Static_assert(offsetof(pyx_cipher_info, flags) == 100, "flag word at byte 100");
_Static_assert(sizeof(pyx_cipher_info) == 104, "record of 104 bytes");
#endif

/* Attribute ids. */
#define PYX_USER_DATA 200 /* ours: socket text kept as given */
#define PYX_KEYRING_FILE 201
#define PYX_KEYRING_PW 202
#define PYX_KEYRING_LABEL 203
#define PYX_KEYRING_STASH_FILE 204
#define PYX_V2_CIPHER_SPECS 205
#define PYX_V3_CIPHER_SPECS 206
#define PYX_CONNECTION_CIPHER 207
#define PYX_CONNECTION_PROTOCOL 208
#define PYX_ENV_TEXT_209 209 /* ours: kept as given */
#define PYX_ENV_TEXT_210 210
#define PYX_ENV_TEXT_211 211
#define PYX_SESSION_ID 212
#define PYX_ENV_TEXT_213 213
#define PYX_FD 300
#define PYX_V2_SESSION_TIMEOUT 301
#define PYX_V3_SESSION_TIMEOUT 302
#define PYX_CLIENT_AUTH_TYPE 401
#define PYX_SESSION_TYPE 402
#define PYX_CIPHER_V2 403
#define PYX_CIPHER_V3 404
#define PYX_SESSION_ID_NEW 406
#define PYX_PARTNER_CERT_INFO 700
#define PYX_LOCAL_CERT_INFO 701

/* Enumeration values. */
#define PYX_ENUM_UNDEFINED 500
#define PYX_CLIENT_AUTH_FULL 503
#define PYX_CLIENT_AUTH_ALTERNATE 505 /* ours: validated as 503 */
#define PYX_SESSION_TYPE_CLIENT 507
#define PYX_SESSION_TYPE_SERVER 508
#define PYX_SESSION_TYPE_SERVER_CLIENT_AUTH 509
#define PYX_CIPHER_V2_ENABLED 510
#define PYX_CIPHER_V2_DISABLED 511
#define PYX_CIPHER_V3_ENABLED 512
#define PYX_CIPHER_V3_DISABLED 513
#define PYX_CIPHER_TLSV1_ENABLED 514
#define PYX_CIPHER_TLSV1_DISABLED 515
#define PYX_SESSION_ID_NEW_TRUE 516
#define PYX_SESSION_ID_NEW_FALSE 517

/* Certificate-information element ids. */
#define PYX_CERT_BODY_DER 600
#define PYX_CERT_BODY_BASE64 601
#define PYX_CERT_SERIALNUM 602
#define PYX_CERT_CN 610
#define PYX_CERT_L 611
#define PYX_CERT_ST 612
#define PYX_CERT_C 613
#define PYX_CERT_O 614
#define PYX_CERT_OU 615
#define PYX_CERT_DN 616
#define PYX_CERT_DN_DER 617
#define PYX_CERT_PC 618
#define PYX_CERT_EMAIL 619
#define PYX_CERT_ICN 650
#define PYX_CERT_IL 651
#define PYX_CERT_IST 652
#define PYX_CERT_IC 653
#define PYX_CERT_IO 654
#define PYX_CERT_IOU 655
#define PYX_CERT_IDN 656
#define PYX_CERT_IDN_DER 657
#define PYX_CERT_IPC 658
#define PYX_CERT_IEMAIL 659

/* Public error codes. */
#define PYX_OK 0
#define PYX_INVALID_HANDLE 1
#define PYX_API_NOT_AVAILABLE 2
#define PYX_INTERNAL_ERROR 3
#define PYX_INSUFFICIENT_STORAGE 4
#define PYX_INVALID_STATE 5
#define PYX_KEY_LABEL_NOT_FOUND 6
#define PYX_CERTIFICATE_NOT_AVAILABLE 7
#define PYX_ERROR_CRYPTO 9
#define PYX_ERROR_ASN 10
#define PYX_OPEN_CIPHER_ERROR 101
#define PYX_NO_KEYFILE_PASSWORD 201
#define PYX_KEYRING_OPEN_ERROR 202
#define PYX_RSA_TEMP_KEY_PAIR 203
#define PYX_ERROR_BAD_DATE 401
#define PYX_ERROR_NO_CIPHERS 402
#define PYX_ERROR_NO_CERTIFICATE 403
#define PYX_ERROR_BAD_CERTIFICATE 404
#define PYX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE 405
#define PYX_ERROR_IO 406
#define PYX_ERROR_BAD_KEYFILE_LABEL 407
#define PYX_ERROR_BAD_KEYFILE_PASSWORD 408
#define PYX_ERROR_BAD_KEY_LEN_FOR_EXPORT 409
#define PYX_ERROR_BAD_MESSAGE 410
#define PYX_ERROR_BAD_MAC 411
#define PYX_ERROR_BAD_CERT_SIG 413
#define PYX_ERROR_BAD_CERT 414
#define PYX_ERROR_BAD_PEER 415
#define PYX_ERROR_PERMISSION_DENIED 416
#define PYX_ERROR_SELF_SIGNED 417
#define PYX_ERROR_NO_READ_FUNCTION 418
#define PYX_ERROR_NO_WRITE_FUNCTION 419
#define PYX_ERROR_SOCKET_CLOSED 420
#define PYX_ERROR_BAD_V2_CIPHER 421
#define PYX_ERROR_BAD_V3_CIPHER 422
#define PYX_ERROR_BAD_SEC_TYPE 423
#define PYX_ERROR_BAD_SEC_TYPE_COMBINATION 424
#define PYX_ERROR_HANDLE_CREATION_FAILED 425
#define PYX_ERROR_INITIALIZATION_FAILED 426
#define PYX_ERROR_LDAP_NOT_AVAILABLE 427
#define PYX_INVALID_BUFFER_SIZE 501
#define PYX_WOULD_BLOCK 502
#define PYX_ERROR_NOT_SSLV3 601
#define PYX_MISC_INVALID_ID 602
#define PYX_ATTRIBUTE_INVALID_ID 701
#define PYX_ATTRIBUTE_INVALID_LENGTH 702
#define PYX_ATTRIBUTE_INVALID_ENUMERATION 703
#define PYX_ATTRIBUTE_INVALID_SID_CACHE 704
#define PYX_ATTRIBUTE_INVALID_NUMERIC_VALUE 705

/* A new environment with the defaults, then the PYX_* variables; *env is 0 on failure.
 * Every call answers PYX_API_NOT_AVAILABLE while the library is not attached. */
PYX_TLS_API int pyx_environment_open(pyx_env_handle* env);
/* Once: opens the key database and builds validators and caches; the password is wiped
 * on every path. A second call is PYX_INVALID_STATE; its sockets need it first. */
PYX_TLS_API int pyx_environment_init(pyx_env_handle env);
/* Frees the handle and zeroes *env; the sockets opened on it keep the environment
 * alive until the last of them closes. Any other handle is PYX_INVALID_HANDLE. */
PYX_TLS_API int pyx_environment_close(pyx_env_handle* env);
/* A socket on the environment, taking a copy of its session type, label, lists and
 * switches; it may be opened before the environment's init. *soc is 0 on failure. */
PYX_TLS_API int pyx_secure_soc_open(pyx_env_handle env, pyx_soc_handle* soc);
/* The handshake on the socket's PYX_FD, once. PYX_INVALID_STATE before the
 * environment's init or after a handshake; a failed handshake answers its 4xx code. */
PYX_TLS_API int pyx_secure_soc_init(pyx_soc_handle soc);
/* Up to size bytes of application data into buffer, their number in *length (0 on
 * failure); PYX_INVALID_STATE before a handshake, PYX_WOULD_BLOCK on a non-blocking one. */
PYX_TLS_API int pyx_secure_soc_read(pyx_soc_handle soc, char* buffer, int size, int* length);
/* Writes size bytes as records, the number taken in *length (0 on failure);
 * PYX_INVALID_STATE before a handshake, PYX_INVALID_BUFFER_SIZE for no bytes. */
PYX_TLS_API int pyx_secure_soc_write(pyx_soc_handle soc, const char* buffer, int size,
                                     int* length);
/* Sends close_notify after a handshake, frees the handle and zeroes *soc; texts and
 * certificate information read from it end with it. */
PYX_TLS_API int pyx_secure_soc_close(pyx_soc_handle* soc);
/* Environment: key file, label, stash file, password, lists (before init). Socket: user
 * data, label, lists (before its handshake). Length 0 is the text's own; null clears. */
PYX_TLS_API int pyx_attribute_set_buffer(uint32_t handle, int id, const char* text, int length);
/* The text lives in the handle until it is set again or the handle closes; the password
 * is never answered. Cipher, protocol and session id: PYX_INVALID_STATE before a handshake. */
PYX_TLS_API int pyx_attribute_get_buffer(uint32_t handle, int id, const char** text, int* length);
/* Environment: PYX_V2_SESSION_TIMEOUT (0-100 s) and PYX_V3_SESSION_TIMEOUT (0-86400 s)
 * before init. Socket: PYX_FD (0 or more) before its handshake. */
PYX_TLS_API int pyx_attribute_set_numeric_value(uint32_t handle, int id, int value);
/* Environment: client auth type, session type, V2 and V3 switches (before init).
 * Socket: session type, V2 and V3 switches (before its handshake). */
PYX_TLS_API int pyx_attribute_set_enum(uint32_t handle, int id, int value);
/* The ids pyx_attribute_set_enum takes, and on a socket PYX_SESSION_ID_NEW after its
 * handshake (else PYX_INVALID_STATE); *value is PYX_ENUM_UNDEFINED on failure. */
PYX_TLS_API int pyx_attribute_get_enum(uint32_t handle, int id, int* value);
/* Environment after init: the own certificate. Socket after its handshake: own or
 * partner (none: 0 elements); the elements live in the handle until it closes. */
PYX_TLS_API int pyx_attribute_get_cert_info(uint32_t handle, int id,
                                            pyx_cert_info_element** elements, int* count);
/* The suite lists of a level (1 or 2) from the supplier kept by the last call that gave
 * one, else the built-in lists. -32 when not attached, -28 for another level. */
PYX_TLS_API int vrel_get_cipher_info(int level, pyx_cipher_info* info,
                                     pyx_cipher_info_supplier supplier);
/* A code's name and sentence, static text that lives with the process; "Error value
 * unknown" for another code, null while the library is not attached. */
PYX_TLS_API const char* pyx_strerror(int code);

#ifdef __cplusplus
}
#endif

#endif
