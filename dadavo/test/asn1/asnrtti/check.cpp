// Loads the plug-in library and checks that class tests and exceptions agree
// across the library boundary. Exit status 0 when they do.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "asnprimitive.h"
#include "pyxexception.h"

namespace {

int g_failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++g_failures;
    }
}

template <class F>
F symbol(void* lib, const char* name) {
    void* p = dlsym(lib, name);
    if (!p)
        std::printf("missing %s\n", name);
    return reinterpret_cast<F>(p);
}

}  // namespace

int main(int, char** argv) {
    std::string dir(argv[0]);
    dir = dir.substr(0, dir.rfind('/') + 1);
    void* lib = dlopen((dir + "libasnrttiplugin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::printf("dlopen: %s\n", dlerror());
        return 2;
    }
    auto makeInteger = symbol<PYXASNObject* (*)()>(lib, "asnrtti_make_integer");
    auto makeDerived = symbol<PYXASNObject* (*)()>(lib, "asnrtti_make_derived");
    auto isInteger = symbol<bool (*)(const PYXASNObject&)>(lib, "asnrtti_is_integer");
    auto integerRtti = symbol<PYXASNRTTI (*)()>(lib, "asnrtti_integer_rtti");
    auto misuse = symbol<void (*)(const PYXASNObject&)>(lib, "asnrtti_misuse");
    if (!makeInteger || !makeDerived || !isInteger || !integerRtti || !misuse)
        return 2;

    PYXASNObject* theirs = makeInteger();
    PYXASNObject* derived = makeDerived();
    PYXASNInteger mine;
    PYXASNOctetString other;
    check(PYXASNInteger::isSameClass(*theirs), "their INTEGER is an INTEGER here");
    check(PYXASNInteger::isSameClass(*derived), "their derived INTEGER answers as INTEGER");
    check(isInteger(mine), "my INTEGER is an INTEGER there");
    check(!isInteger(other), "my OCTET STRING is no INTEGER there");
    check(integerRtti() == &PYXASNInteger::isSameClass, "one class-test function");
    bool caught = false;
    try {
        misuse(mine);
    } catch (const PYXASNException& e) {
        caught = e.getError() == ASN_WRONG_TYPE;
    }
    check(caught, "an exception raised in pyxcore is caught by its class here");
    delete theirs;
    delete derived;
    return g_failures == 0 ? 0 : 1;
}
