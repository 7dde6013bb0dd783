/* The records every library of the GSS family passes around, in their
 * RFC 2744 C types, and the family's table of 40 object identifiers
 * (libpyxzephoids.so). Compiles as C. */
#ifndef PYXZEPHOIDS_H
#define PYXZEPHOIDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t OM_uint32;

typedef struct gss_OID_desc_struct {
    OM_uint32 length;
    void* elements; /* contents octets of the DER encoding: no tag, no length */
} gss_OID_desc, *gss_OID;

typedef struct gss_OID_set_desc_struct {
    size_t count;
    gss_OID elements;
} gss_OID_set_desc, *gss_OID_set;

typedef struct gss_buffer_desc_struct {
    size_t length;
    void* value;
} gss_buffer_desc, *gss_buffer_t;

/* Rows of the table that the family compares against by number. */
#define ZEPH_OID_EXPORT_NAME 0
#define ZEPH_OID_USER_NAME 1
#define ZEPH_OID_ANONYMOUS_NAME 6
#define ZEPH_OID_PKCS7 7
#define ZEPH_OID_PKCS7_DATA 8
#define ZEPH_OID_PKCS7_SIGNED 9
#define ZEPH_OID_PKCS7_ENVELOPED 10
#define ZEPH_OID_PKCS7_ENCRYPTED 13
#define ZEPH_OID_PKCS9_CONTENT_TYPE 14
#define ZEPH_OID_PKCS9_MESSAGE_DIGEST 15
#define ZEPH_OID_PKCS9_SIGNING_TIME 16
#define ZEPH_OID_RC2_CBC 17
#define ZEPH_OID_DES_EDE3_CBC 18
#define ZEPH_OID_DES_CBC 19
#define ZEPH_OID_SHA1 21
#define ZEPH_OID_SERVICE_ENCRYPT 22
#define ZEPH_OID_SERVICE_SIGN 24
#define ZEPH_OID_SERVICE_DECRYPT 28
#define ZEPH_OID_SERVICE_VERIFY 30
#define ZEPH_OID_RC4 36
#define ZEPH_OID_MD5 37
#define ZEPH_OID_RSA_ENCRYPTION 38
#define ZEPH_OID_MD2 39
#define ZEPH_OID_COUNT 40

/* The address of a static row for 0 to 39, null otherwise. Rows are never
 * freed. */
__attribute__((visibility("default"))) gss_OID ZEPHGetOID(int index);

#ifdef __cplusplus
}
#endif

#endif
