// The library's start-up and shutdown: its one DUDOrozivavGlobal runs init
// when the library is loaded (the shared default factory, then the entry
// "dudorozivav") and fini when it is unloaded (the entry, then the default).
#ifndef DUDOROZIVAVGLOBAL_H
#define DUDOROZIVAVGLOBAL_H

class DUDOrozivavGlobal {
public:
    DUDOrozivavGlobal();
    ~DUDOrozivavGlobal();
    DUDOrozivavGlobal(const DUDOrozivavGlobal&) = delete;
    DUDOrozivavGlobal& operator=(const DUDOrozivavGlobal&) = delete;

private:
    // Changed only while the loader runs static constructors and destructors.
    static unsigned int s_instanceCount;
};

namespace dudorozivav {

// The entry function: null gives the shared default factory, which the
// library keeps; a PYXKRYAttachInfo::SOFTWARE a new factory the caller owns;
// anything else raises PYXKRYException 571002 "args is invalid".
void* libraryFunction(void* args);

}  // namespace dudorozivav

#endif
