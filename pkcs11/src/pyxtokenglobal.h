// The library's start-up and shutdown: after the core reference, its one
// PYXTokenGlobal registers the entry "pyxpkcs11" when the library is loaded
// and removes it when the library is unloaded.
#ifndef PYXTOKEN_PYXTOKENGLOBAL_H
#define PYXTOKEN_PYXTOKENGLOBAL_H

class PYXTokenGlobal {
public:
    PYXTokenGlobal();
    ~PYXTokenGlobal();
    PYXTokenGlobal(const PYXTokenGlobal&) = delete;
    PYXTokenGlobal& operator=(const PYXTokenGlobal&) = delete;
};

namespace pyxtoken {

// The entry function: a PYXPKCS11ConnectInfo in, a new PKCS11Manager for the
// named cryptoki library out, owned by the caller. Null and foreign
// arguments raise PYXPKCS11Exception 571002.
void* libraryFunction(void* args);

}  // namespace pyxtoken

#endif
