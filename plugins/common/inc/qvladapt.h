/*
 * Routines shared by the plain web-server adapters: the bootstrap file found
 * through the product's registry key, the init data, trace dumps of the init
 * data and the stubs, a loader of the bootstrap file and router library, and
 * the unescaping of rewritten URLs.
 */
#ifndef QVLADAPT_H
#define QVLADAPT_H

#include "qvlrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The product's key under HKEY_LOCAL_MACHINE. */
#define QVL_PRODUCT_KEY "SOFTWARE\\ORVO\\Halvane Application Server\\3.5"

/* The value "bootstrap.properties" of the product key, in the pool, or NULL. */
char* get_bootstrap_location(qvl_pool* pool);
/* A string value of the product key, in the pool: 0, or 1 for a missing
 * key or value, a value of another type or no memory. */
int read_product_registry_value(qvl_pool* pool, const char* name, char** text);

/* 0, or 1 for NULL init data. */
int create_qvl_init_data(se_init_data* init, int version, const char* boot_props, int port,
                         const char* server_name, const char* server_software,
                         qvl_logger* logger);

void dump_qvl_init_data(qvl_logger* logger, const se_init_data* init);
/* Binary fields and credentials are traced by place and length only. */
void dump_request_stub(qvl_logger* logger, const qvl_request_stub* stub);
void dump_protect_stub(qvl_logger* logger, const qvl_protect_stub* stub);
void dump_service_stub(qvl_logger* logger, const qvl_request_stub* stub);
const char* str_or_null(const char* text);
/* 1 for the headers whose values are credentials (traced by length only). */
int qvla_secret_header(const char* name);

void clear_service_stub(qvl_request_stub* stub);
void clear_protect_stub(qvl_protect_stub* stub);

/* The router's qvl_init after the bootstrap file has been read and
 * validated, or NULL. */
qvl_init_fn load_bootstrap_and_router(qvl_logger* logger, const char* boot_props);
qvl_init_fn load_router_library(qvl_logger* logger, const char* path);

/* Decodes the table's percent codes in place; a URL with any other code is
 * left as it is. size is the URL's buffer size. */
void unescape_url(char* url, int size, qvl_logger* logger);

#ifdef __cplusplus
}
#endif

#endif
