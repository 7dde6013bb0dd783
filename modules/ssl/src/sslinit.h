// Start-up of the SSL module and the per-connection callbacks it hands the core.
#ifndef SSLINIT_H
#define SSLINIT_H

#include "ap_ext.h"
#include "modsecure.h"

// The init hook: binds the engine, installs the cipher supplier, opens and
// initialises each SSL server's environment.
void ssl_init(server_rec* main_server, pool* p);

// The core's callback slots 1 to 3.
int ssl_handshake(conn_rec* c);
int ssl_read(ssl_io_rec* io, char* buf, int len);
int ssl_write(ssl_io_rec* io, const char* buf, int len);

// The supplier of cipher information handed to the engine.
extern "C" int ssl_cipher_info_callback(int level, pyx_cipher_info* info, void* reserved);

// Loads "pyxtls.dll", fills the callback table and binds the 16 names; false
// (with the message logged and the table cleared) when SSL stays off.
bool ssl_bind(ssl_callbacks* table, const server_rec* s);

// Adds LibPath from the registry to PATH and hands the engine the supplier.
void ssl_install_supplier();

#endif
