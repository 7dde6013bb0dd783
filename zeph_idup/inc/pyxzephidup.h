/* The GSS-API and IDUP-GSS-API calls of libpyxzephprotect.so: names, name
 * sets, OIDs and buffers, credentials over key databases, environments and
 * the protection of data as PKCS #7 messages. Every status-returning call
 * returns a major status and writes a minor status through its pointer
 * argument. Argument orders are the library's own. Compiles as C. */
#ifndef PYXZEPHIDUP_H
#define PYXZEPHIDUP_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "pyxzephoids.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PYXZEPH_API __attribute__((visibility("default")))

/* Major statuses: the RFC 2744 routine errors and two of the family's own. */
#define GSS_S_COMPLETE 0x00000000u
#define GSS_S_BAD_MECH 0x00010000u
#define GSS_S_BAD_NAME 0x00020000u
#define GSS_S_BAD_NAMETYPE 0x00030000u
#define GSS_S_NO_CRED 0x00070000u
#define GSS_S_CREDENTIALS_EXPIRED 0x000B0000u
#define GSS_S_FAILURE 0x000D0000u
#define GSS_S_BAD_QOP 0x000E0000u
#define ZEPH_S_NO_TARGETS 0x00110000u
#define ZEPH_S_NO_ENV 0x00190000u

/* Credential usages, each a bit of the 32-bit usage value. */
#define ZEPH_CRED_USAGE_ENCRYPT 0x08u
#define ZEPH_CRED_USAGE_DECRYPT 0x10u
#define ZEPH_CRED_USAGE_SIGN 0x20u
#define ZEPH_CRED_USAGE_VERIFY 0x40u

/* Confidentiality QOPs. */
#define ZEPH_CONF_QOP_DEFAULT 0x0000u
#define ZEPH_CONF_QOP_DES3 0x0100u
#define ZEPH_CONF_QOP_DES 0x0200u
#define ZEPH_CONF_QOP_RC2_40 0x0300u
#define ZEPH_CONF_QOP_NONE 0x1F00u

/* Signing QOPs. */
#define ZEPH_SIGN_QOP_DEFAULT 0x0000u
#define ZEPH_SIGN_QOP_MD2 0x0100u
#define ZEPH_SIGN_QOP_MD5 0x0200u
#define ZEPH_SIGN_QOP_SHA1 0x0300u
#define ZEPH_SIGN_QOP_NONE 0x0F00u

/* Protect operations; 8 to 10 (single-buffer protect only) build like 1, 6
 * and 7 without certificates in the SignedData. */
#define ZEPH_PROTECT_NONE 0u
#define ZEPH_PROTECT_SIGN_ONLY 1u
#define ZEPH_PROTECT_ENCRYPT_ONLY 2u
#define ZEPH_PROTECT_SIGN_AND_ENCRYPT 3u
#define ZEPH_PROTECT_SIGN_THEN_ENCRYPT_DATA 4u
#define ZEPH_PROTECT_SIGN_THEN_ENCRYPT_FULL 5u
#define ZEPH_PROTECT_ENCRYPT_THEN_SIGN 6u
#define ZEPH_PROTECT_CLEAR_SIGN_ONLY 7u
#define ZEPH_PROTECT_SIGN_ONLY_NO_CERTS 8u
#define ZEPH_PROTECT_ENCRYPT_THEN_SIGN_NO_CERTS 9u
#define ZEPH_PROTECT_CLEAR_SIGN_ONLY_NO_CERTS 10u

/* Time values: 0xFFFFFFFF stands for -1 (indefinite). */
#define ZEPH_INDEFINITE 0xFFFFFFFFu

/* A name: opaque to C callers, the PYXZEPHInternalName class to C++ ones. */
#ifdef __cplusplus
typedef class PYXZEPHInternalName* gss_name_t;
#else
typedef struct PYXZEPHInternalName* gss_name_t;
#endif

/* A name set: the members are chained and owned by the set. */
typedef struct pyxzeph_name_set_desc {
    OM_uint32 count;
    gss_name_t first;
} pyxzeph_name_set_desc, *pyxzeph_name_set_t;

typedef struct pyxzeph_protect_options_desc {
    OM_uint32 operation;
    OM_uint32 sign_qop;
    OM_uint32 conf_qop;
    gss_buffer_t extra;
} pyxzeph_protect_options_desc, *pyxzeph_protect_options_t;

typedef struct pyxzeph_pidu_information_desc {
    pyxzeph_protect_options_t options;
    gss_buffer_t originator;
    struct tm time;
} pyxzeph_pidu_information_desc, *pyxzeph_pidu_information_t;

typedef struct pyxzeph_bad_target_desc {
    gss_buffer_t label;
    OM_uint32 status; /* 1 not in the key database, 4 credential expired, 0 other */
} pyxzeph_bad_target_desc, *pyxzeph_bad_target_t;

typedef struct pyxzeph_target_info_desc {
    pyxzeph_name_set_t names;
    pyxzeph_bad_target_t bad_targets;
    OM_uint32 bad_target_count;
} pyxzeph_target_info_desc, *pyxzeph_target_info_t;

typedef struct pyxzeph_signer_cert_callback_t {
    void (*store_cert)(gss_buffer_t key, gss_buffer_t cert);
    gss_buffer_t (*lookup_cert)(gss_buffer_t key);
    void (*free_cert)(gss_buffer_t cert);
} pyxzeph_signer_cert_callback_t;

/* Credential containers and credentials. */
PYXZEPH_API OM_uint32 zeph_establish_creds(gss_buffer_t keyring_name, gss_buffer_t password,
                                           gss_OID keyring_type, OM_uint32* minor_status,
                                           gss_buffer_t* container_handle);
PYXZEPH_API OM_uint32 zeph_abolish_creds(gss_buffer_t* container_handle, OM_uint32* minor_status);
PYXZEPH_API OM_uint32 idup_acquire_cred_with_auth(
    gss_name_t desired_name, gss_buffer_t authenticator, OM_uint32 time_req,
    gss_OID_set desired_mechs, gss_buffer_t cred_usage, OM_uint32* minor_status,
    OM_uint32* cred_handle, gss_OID_set* actual_mechs, gss_buffer_t* actual_cred_usage,
    OM_uint32* time_rec);
PYXZEPH_API OM_uint32 gss_release_cred(OM_uint32* minor_status, OM_uint32* cred_handle);
PYXZEPH_API OM_uint32 gss_inquire_cred(OM_uint32* minor_status, OM_uint32 cred_handle,
                                       gss_name_t* name, OM_uint32* lifetime,
                                       gss_buffer_t* cred_usage, gss_OID_set* mechanisms);
PYXZEPH_API OM_uint32 gss_inquire_cred_by_mech(OM_uint32 cred_handle, gss_OID mech_type,
                                               OM_uint32* minor_status, gss_name_t* name,
                                               OM_uint32* initiator_lifetime,
                                               OM_uint32* acceptor_lifetime,
                                               gss_buffer_t* cred_usage);
PYXZEPH_API OM_uint32 convert_name_to_dn(OM_uint32* minor_status, OM_uint32 cred_handle,
                                         gss_buffer_t* dn);

/* Environments. */
PYXZEPH_API OM_uint32 convert_dn_to_user_name(OM_uint32* minor_status, OM_uint32 env_handle,
                                              gss_buffer_t dns, gss_buffer_t user_name);
PYXZEPH_API OM_uint32 idup_establish_env(OM_uint32 cred_handle, void* unused1, void* unused2,
                                         void* unused3, gss_OID_set services_to_support,
                                         OM_uint32* minor_status, OM_uint32* env_handle,
                                         gss_OID* mech, gss_OID* mech_copy, OM_uint32* time_rec,
                                         gss_OID_set services_supported);
PYXZEPH_API OM_uint32 idup_inquire_env(OM_uint32 env_handle, OM_uint32* minor_status,
                                       gss_OID* mech, gss_OID* mech_copy, OM_uint32* time_rec,
                                       gss_OID_set* services);
PYXZEPH_API OM_uint32 idup_abolish_env(OM_uint32* env_handle, OM_uint32* minor_status);
/* Returns 0, 10 (a null argument) or 40 (no such environment). */
PYXZEPH_API OM_uint32 pyxzeph_set_signer_cert_callback(OM_uint32 env_handle,
                                                       pyxzeph_signer_cert_callback_t* callbacks);

/* Protection. */
PYXZEPH_API OM_uint32 idup_se_singlebuffer_protect(OM_uint32 env_handle,
                                                   pyxzeph_protect_options_t options,
                                                   pyxzeph_target_info_t targets,
                                                   gss_buffer_t data, OM_uint32* minor_status,
                                                   gss_buffer_t token,
                                                   gss_buffer_t detached_signature);
PYXZEPH_API OM_uint32 idup_se_singlebuffer_unprotect(OM_uint32 env_handle, gss_buffer_t token,
                                                     gss_buffer_t detached_signature,
                                                     OM_uint32* minor_status, gss_buffer_t data,
                                                     pyxzeph_pidu_information_t pidu);
PYXZEPH_API OM_uint32 idup_se_multibuffer_startprotect(OM_uint32 env_handle,
                                                       pyxzeph_protect_options_t options,
                                                       pyxzeph_target_info_t targets,
                                                       OM_uint32* minor_status);
PYXZEPH_API OM_uint32 idup_se_process_buffer(OM_uint32 env_handle, gss_buffer_t buffer,
                                             OM_uint32* minor_status);
PYXZEPH_API OM_uint32 idup_se_multibuffer_endprotect(OM_uint32 env_handle, OM_uint32* minor_status,
                                                     gss_buffer_t token,
                                                     gss_buffer_t detached_signature);
PYXZEPH_API OM_uint32 idup_se_multibuffer_startunprotect(OM_uint32 env_handle,
                                                         gss_buffer_t first_token, void* unused,
                                                         gss_buffer_t detached_signature,
                                                         OM_uint32* minor_status);
PYXZEPH_API OM_uint32 idup_se_multibuffer_endunprotect(OM_uint32 env_handle,
                                                       gss_buffer_t detached_signature,
                                                       OM_uint32* minor_status,
                                                       pyxzeph_pidu_information_t pidu,
                                                       gss_buffer_t data);
PYXZEPH_API pyxzeph_protect_options_t idup_se_alloc_protect_options(OM_uint32* minor_status);
PYXZEPH_API pyxzeph_pidu_information_t idup_se_alloc_pidu_information(OM_uint32* minor_status);
PYXZEPH_API pyxzeph_target_info_t idup_alloc_target_info(OM_uint32* minor_status);
PYXZEPH_API OM_uint32 idup_se_release_protect_options(OM_uint32* minor_status,
                                                      pyxzeph_protect_options_t* options);
PYXZEPH_API OM_uint32 idup_se_release_pidu_information(OM_uint32* minor_status,
                                                       pyxzeph_pidu_information_t* pidu);
PYXZEPH_API OM_uint32 idup_release_target_info(OM_uint32* minor_status,
                                               pyxzeph_target_info_t* targets);

/* Names. */
PYXZEPH_API OM_uint32 gss_import_name(OM_uint32* minor_status, gss_buffer_t input_name,
                                      gss_OID name_type, gss_name_t* output_name);
PYXZEPH_API OM_uint32 gss_display_name(OM_uint32* minor_status, gss_name_t name,
                                       gss_buffer_t output_name, gss_OID* name_type);
PYXZEPH_API OM_uint32 gss_compare_name(OM_uint32* minor_status, gss_name_t name1,
                                       gss_name_t name2, int* name_equal);
PYXZEPH_API OM_uint32 gss_duplicate_name(OM_uint32* minor_status, gss_name_t name,
                                         gss_name_t* dest_name);
PYXZEPH_API OM_uint32 gss_canonicalize_name(OM_uint32* minor_status, gss_name_t name,
                                            gss_OID mech_type, gss_name_t* output_name);
PYXZEPH_API OM_uint32 gss_release_name(OM_uint32* minor_status, gss_name_t* name);
PYXZEPH_API OM_uint32 idup_release_name(OM_uint32* minor_status, gss_name_t* name);
PYXZEPH_API OM_uint32 gss_export_name(OM_uint32* minor_status);
PYXZEPH_API OM_uint32 idup_release_name_content(OM_uint32* minor_status);

/* Name sets. */
PYXZEPH_API pyxzeph_name_set_t idup_create_empty_name_set(OM_uint32* minor_status);
PYXZEPH_API OM_uint32 idup_add_name_set_member(pyxzeph_name_set_t name_set, gss_name_t name,
                                               OM_uint32* minor_status, int* position);
PYXZEPH_API OM_uint32 idup_remove_name_set_member(pyxzeph_name_set_t name_set, gss_name_t name,
                                                  OM_uint32* minor_status);
PYXZEPH_API OM_uint32 idup_release_name_set(OM_uint32* minor_status, pyxzeph_name_set_t* name_set);

/* OIDs and OID sets. */
PYXZEPH_API OM_uint32 gss_create_empty_oid_set(OM_uint32* minor_status, gss_OID_set* oid_set);
PYXZEPH_API OM_uint32 gss_release_oid_set(OM_uint32* minor_status, gss_OID_set* oid_set);
PYXZEPH_API OM_uint32 gss_add_oid_set_member(OM_uint32* minor_status, gss_OID member,
                                             gss_OID_set* oid_set);
PYXZEPH_API OM_uint32 gss_test_oid_set_member(OM_uint32* minor_status, gss_OID member,
                                              gss_OID_set oid_set, int* present);
PYXZEPH_API OM_uint32 gss_release_oid(OM_uint32* minor_status, gss_OID* oid);
PYXZEPH_API OM_uint32 gss_oid_to_str(OM_uint32* minor_status, gss_OID oid, gss_buffer_t* text);
PYXZEPH_API OM_uint32 gss_str_to_oid(OM_uint32* minor_status, gss_buffer_t text, gss_OID* oid);
PYXZEPH_API OM_uint32 gss_indicate_mechs(OM_uint32* minor_status, gss_OID_set* mech_set);
PYXZEPH_API OM_uint32 gss_inquire_mechs_for_name(OM_uint32* minor_status, gss_name_t name,
                                                 gss_OID_set* mech_types);
PYXZEPH_API OM_uint32 gss_inquire_names_for_mech(OM_uint32* minor_status, gss_OID mechanism,
                                                 gss_OID_set* name_types);

/* Buffers. */
PYXZEPH_API OM_uint32 gss_release_buffer(OM_uint32* minor_status, gss_buffer_t buffer);
PYXZEPH_API OM_uint32 idup_release_buffer_content(OM_uint32* minor_status, gss_buffer_t buffer);
PYXZEPH_API OM_uint32 idup_release_buffer(OM_uint32* minor_status, gss_buffer_t* buffer);

/* Writes "Hello idup! \n" to standard output and returns 1. */
PYXZEPH_API int test1(void);

#ifdef __cplusplus
}
#endif

#endif
