// The cryptoki declarations of the PKCS #11 v2 standard, as Debian's
// p11-kit development package ships them.
#ifndef PYXTOKEN_CRYPTOKI_H
#define PYXTOKEN_CRYPTOKI_H

#include <p11-kit/pkcs11.h>

#endif
