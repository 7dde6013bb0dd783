#include "p11library.h"

#include <map>
#include <mutex>

#include "platlibrary.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"

namespace pyxtoken {

namespace {

const char kSource[] = "p11library";

}  // namespace

class P11Library {
public:
    std::string key;
    PYXString path;
    void* module = nullptr;
    CK_FUNCTION_LIST* fn = nullptr;
    bool initialized = false;  // by us, so C_Finalize is ours to call
    unsigned long refs = 0;
};

namespace {

// Guards the table and every reference count.
std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, P11Library*>& registry() {
    static std::map<std::string, P11Library*> r;
    return r;
}

void unload(P11Library* lib) {
    if (lib->initialized)
        lib->fn->C_Finalize(nullptr);
    if (lib->module)
        pyxplat::free_library(lib->module);
    delete lib;
}

P11Library* load(const PYXString& path) {
    P11Library* lib = new P11Library;
    lib->key.assign(path.data(), path.size());
    lib->path = path;
    int rc = pyxplat::load_library(lib->key.c_str(), &lib->module);
    if (rc != 0) {
        delete lib;
        throw PYXPKCS11Exception(kSource, __LINE__, PYXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED,
                                 "pyx_load_library", static_cast<unsigned long>(rc));
    }
    void* address = nullptr;
    rc = pyxplat::get_proc_address(lib->module, "C_GetFunctionList", &address);
    if (rc != 0 || !address) {
        unload(lib);
        throw PYXPKCS11Exception(kSource, __LINE__, PYXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED,
                                 "pyx_get_func_address", static_cast<unsigned long>(rc));
    }
    CK_C_GetFunctionList getList = reinterpret_cast<CK_C_GetFunctionList>(address);
    CK_RV rv = getList(&lib->fn);
    if (rv != CKR_OK || !lib->fn) {
        lib->fn = nullptr;
        unload(lib);
        raise(kSource, __LINE__, FAMILY_GENERAL, "C_GetFunctionList",
              rv != CKR_OK ? rv : CKR_GENERAL_ERROR);
    }
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_OS_LOCKING_OK;
    rv = lib->fn->C_Initialize(&args);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        unload(lib);
        raise(kSource, __LINE__, FAMILY_GENERAL, "C_Initialize", rv);
    }
    lib->initialized = (rv == CKR_OK);
    return lib;
}

}  // namespace

LibraryRef LibraryRef::acquire(const PYXString& path) {
    std::lock_guard<std::mutex> lock(registry_mutex());
    std::string key(path.data(), path.size());
    auto it = registry().find(key);
    P11Library* lib = nullptr;
    if (it != registry().end()) {
        lib = it->second;
    } else {
        lib = load(path);
        registry()[key] = lib;
    }
    ++lib->refs;
    return LibraryRef(lib);
}

LibraryRef::LibraryRef(const LibraryRef& other) : m_lib(other.m_lib) {
    if (m_lib) {
        std::lock_guard<std::mutex> lock(registry_mutex());
        ++m_lib->refs;
    }
}

LibraryRef& LibraryRef::operator=(const LibraryRef& other) {
    if (this != &other) {
        LibraryRef copy(other);
        release();
        m_lib = copy.m_lib;
        copy.m_lib = nullptr;
    }
    return *this;
}

LibraryRef::~LibraryRef() {
    release();
}

void LibraryRef::release() {
    if (!m_lib)
        return;
    std::lock_guard<std::mutex> lock(registry_mutex());
    if (--m_lib->refs == 0) {
        registry().erase(m_lib->key);
        unload(m_lib);
    }
    m_lib = nullptr;
}

CK_FUNCTION_LIST* LibraryRef::fn() const {
    return m_lib ? m_lib->fn : nullptr;
}

const PYXString& LibraryRef::path() const {
    static const PYXString empty;
    return m_lib ? m_lib->path : empty;
}

void raise(const char* file, int line, int family, const char* function, CK_RV rv) {
    throw PYXPKCS11Exception(file, line, family, function, static_cast<unsigned long>(rv));
}

std::vector<CK_SLOT_ID> slot_list(CK_FUNCTION_LIST* fn) {
    // A library may add a slot between the two calls: it then answers
    // CKR_BUFFER_TOO_SMALL and the list is asked for again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        CK_ULONG count = 0;
        CK_RV rv = fn->C_GetSlotList(CK_FALSE, nullptr, &count);
        if (rv != CKR_OK)
            raise(kSource, __LINE__, FAMILY_SLOT, "C_GetSlotList", rv);
        if (count > kMaxSlots)
            raise(kSource, __LINE__, FAMILY_SLOT, "C_GetSlotList", CKR_BUFFER_TOO_SMALL);
        std::vector<CK_SLOT_ID> slots(count + 1);
        CK_ULONG got = count;
        rv = fn->C_GetSlotList(CK_FALSE, count ? slots.data() : nullptr, &got);
        if (rv == CKR_BUFFER_TOO_SMALL)
            continue;
        if (rv != CKR_OK)
            raise(kSource, __LINE__, FAMILY_SLOT, "C_GetSlotList", rv);
        if (got > count)
            raise(kSource, __LINE__, FAMILY_SLOT, "C_GetSlotList", CKR_BUFFER_TOO_SMALL);
        slots.resize(got);
        return slots;
    }
    raise(kSource, __LINE__, FAMILY_SLOT, "C_GetSlotList", CKR_BUFFER_TOO_SMALL);
}

std::vector<unsigned char> read_attribute(CK_FUNCTION_LIST* fn, CK_SESSION_HANDLE session,
                                          CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE a = {type, nullptr, 0};
    CK_RV rv = fn->C_GetAttributeValue(session, object, &a, 1);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_OBJECT, "C_GetAttributeValue", rv);
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > kMaxAttributeLength)
        raise(kSource, __LINE__, FAMILY_OBJECT, "C_GetAttributeValue",
              CKR_ATTRIBUTE_VALUE_INVALID);
    CK_ULONG asked = a.ulValueLen;
    // One spare byte, so that an empty value still has a block to point at.
    std::vector<unsigned char> value(asked + 1);
    a.pValue = value.data();
    rv = fn->C_GetAttributeValue(session, object, &a, 1);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_OBJECT, "C_GetAttributeValue", rv);
    if (a.ulValueLen > asked)
        raise(kSource, __LINE__, FAMILY_OBJECT, "C_GetAttributeValue",
              CKR_ATTRIBUTE_VALUE_INVALID);
    value.resize(a.ulValueLen);
    return value;
}

std::vector<CK_OBJECT_HANDLE> find_objects(CK_FUNCTION_LIST* fn, CK_SESSION_HANDLE session,
                                           CK_ATTRIBUTE* templ, CK_ULONG count) {
    CK_RV rv = fn->C_FindObjectsInit(session, templ, count);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_OBJECT, "C_FindObjectsInit", rv);
    std::vector<CK_OBJECT_HANDLE> found;
    CK_OBJECT_HANDLE batch[64];
    while (found.size() < kMaxObjects) {
        CK_ULONG want = kMaxObjects - found.size();
        if (want > 64)
            want = 64;
        CK_ULONG got = 0;
        rv = fn->C_FindObjects(session, batch, want, &got);
        if (rv != CKR_OK || got > want) {
            fn->C_FindObjectsFinal(session);
            raise(kSource, __LINE__, FAMILY_OBJECT, "C_FindObjects",
                  rv != CKR_OK ? rv : CKR_GENERAL_ERROR);
        }
        if (got == 0)
            break;
        found.insert(found.end(), batch, batch + got);
    }
    rv = fn->C_FindObjectsFinal(session);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_OBJECT, "C_FindObjectsFinal", rv);
    return found;
}

PYXString trimmed(const unsigned char* text, std::size_t width) {
    std::size_t n = width;
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0'))
        --n;
    return PYXString(reinterpret_cast<const char*>(text), static_cast<unsigned>(n));
}

Session::Session(const LibraryRef& lib, CK_SLOT_ID slot) : m_lib(lib), m_slot(slot) {
    CK_FUNCTION_LIST* f = m_lib.fn();
    CK_RV rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                &m_handle);
    if (rv == CKR_TOKEN_WRITE_PROTECTED)
        rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &m_handle);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_SESSION, "C_OpenSession", rv);
}

Session::~Session() {
    if (m_handle != CK_INVALID_HANDLE)
        m_lib.fn()->C_CloseSession(m_handle);
}

}  // namespace pyxtoken
