// The configuration side of the SSL module: directives, records, the cipher
// adders and the validation against what the engine supports.
#ifndef SSLCONFIG_H
#define SSLCONFIG_H

#include "modsecure.h"

// The messages of one directive's adder; each a format with one %s.
struct ssl_add_messages {
    const char* added_v2;
    const char* added_v3;
    const char* unknown;
};
extern const ssl_add_messages kSpecMessages;
extern const ssl_add_messages kBanMessages;
extern const ssl_add_messages kRequireMessages;

const ssl_cipher_row* ssl_cipher_by_name(const char* name);

// Adds one cipher, given as "2x", "3x" or a name, to the SSLv2 or SSLv3 list.
void ssl_add_cipher(pool* p, char** v2, char** v3, const char* arg, const ssl_add_messages& m);

// The key file ("\" for "/") and the stash file ("sth" after the last ".",
// none without a ".") of a Keyfile argument.
void ssl_keyfile_names(pool* p, const char* arg, char** keyfile, char** stashfile);

// Keeps only the codes the engine supports, logging what it drops and what
// it keeps ("Using ..." against s, the rest against log_to).
void ssl_validate_ciphers(const server_rec* log_to, const server_rec* s, ssl_server_config* sc,
                          pool* p);

void* ssl_create_server_config(pool* p, server_rec* s);
void* ssl_merge_server_config(pool* p, void* base, void* add);
void* ssl_create_dir_config(pool* p, char* dir);
void* ssl_merge_dir_config(pool* p, void* base, void* add);
extern const command_rec ssl_commands[];

#endif
