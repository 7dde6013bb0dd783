// The library's start-up and shutdown: its one ValNativeGlobal registers
// the entry "pyxvalnative" when the library is loaded and removes it when
// the library is unloaded.
#ifndef VALNATIVEGLOBAL_H
#define VALNATIVEGLOBAL_H

class ValNativeGlobal {
public:
    // A second instance raises PYXVALException 571014.
    ValNativeGlobal();
    ~ValNativeGlobal();
    ValNativeGlobal(const ValNativeGlobal&) = delete;
    ValNativeGlobal& operator=(const ValNativeGlobal&) = delete;

private:
    // Never decremented: it belongs to the library's static data.
    static unsigned int s_instanceCount;
};

namespace valnative {

// The entry function: a PYXVALMethod::X509 gives a new PYXNativeValidator
// the caller owns; null or any other method raises PYXVALException 571002.
void* libraryFunction(void* args);

}  // namespace valnative

#endif
