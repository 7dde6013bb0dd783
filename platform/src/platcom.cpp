#include "platcom.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platlibrary.h"
#include "platregistry.h"

namespace pyxplat {
namespace com {

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B,
                                   {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B,
                            {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

std::string guid_to_string(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hex_run(const char* p, int digits, std::uint32_t* value) {
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = hex_digit(p[i]);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    *value = v;
    return true;
}

}  // namespace

bool guid_from_string(const char* t, GUID* g) {
    if (!t || !g || std::strlen(t) != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' ||
        t[14] != '-' || t[19] != '-' || t[24] != '-')
        return false;
    std::uint32_t v;
    GUID out{};
    if (!hex_run(t + 1, 8, &v))
        return false;
    out.Data1 = v;
    if (!hex_run(t + 10, 4, &v))
        return false;
    out.Data2 = static_cast<std::uint16_t>(v);
    if (!hex_run(t + 15, 4, &v))
        return false;
    out.Data3 = static_cast<std::uint16_t>(v);
    const int at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hex_run(t + at[i], 2, &v))
            return false;
        out.Data4[i] = static_cast<std::uint8_t>(v);
    }
    *g = out;
    return true;
}

// ---- BSTR ---------------------------------------------------------------

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) {
    if (length > 0x3FFFFFFF)
        return nullptr;
    auto* block = static_cast<std::uint32_t*>(
        std::malloc(sizeof(std::uint32_t) + (static_cast<std::size_t>(length) + 1) * 2));
    if (!block)
        return nullptr;
    block[0] = length * 2;
    BSTR out = reinterpret_cast<BSTR>(block + 1);
    if (text)
        std::memcpy(out, text, static_cast<std::size_t>(length) * 2);
    else
        std::memset(out, 0, static_cast<std::size_t>(length) * 2);
    out[length] = 0;
    return out;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    std::uint32_t n = 0;
    while (text[n])
        ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(reinterpret_cast<std::uint32_t*>(text) - 1);
}

std::uint32_t SysStringLen(BSTR text) {
    return text ? reinterpret_cast<std::uint32_t*>(text)[-1] / 2 : 0;
}

std::u16string widen(const std::string& n) {
    std::u16string out;
    out.reserve(n.size());
    for (unsigned char c : n)
        out += static_cast<char16_t>(c);
    return out;
}

std::string narrow(const OLECHAR* w, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; w && i < length; ++i)
        out += w[i] <= 0xFF ? static_cast<char>(w[i]) : '?';
    return out;
}

std::string narrow(BSTR text) {
    return narrow(text, SysStringLen(text));
}

BSTR bstr_from(const std::string& n) {
    std::u16string w = widen(n);
    return SysAllocStringLen(w.data(), static_cast<std::uint32_t>(w.size()));
}

// ---- VARIANT ------------------------------------------------------------

void VariantInit(VARIANT* v) {
    std::memset(v, 0, sizeof *v);
}

HRESULT VariantClear(VARIANT* v) {
    if (!v)
        return E_POINTER;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal)
        v->punkVal->Release();
    VariantInit(v);
    return S_OK;
}

HRESULT variant_to_bstr(const VARIANT& v, BSTR* out) {
    if (!out)
        return E_POINTER;
    std::string text;
    switch (v.vt) {
        case VT_EMPTY:
            break;
        case VT_BSTR:
            *out = SysAllocStringLen(v.bstrVal, SysStringLen(v.bstrVal));
            return *out ? S_OK : E_OUTOFMEMORY;
        case VT_I4:
            text = std::to_string(v.lVal);
            break;
        case VT_BOOL:
            text = v.boolVal ? "True" : "False";
            break;
        default:
            return static_cast<HRESULT>(0x80020005u);  // DISP_E_TYPEMISMATCH
    }
    *out = bstr_from(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- Error information --------------------------------------------------

namespace {
thread_local bool t_has_error = false;
thread_local ErrorInfo t_error;
thread_local int t_init_count = 0;

using SetErrorFn = void (*)(const char*, const char*, const void*);
using TakeErrorFn = int (*)(char**, char**, void*);

struct SharedRecord {
    SetErrorFn set = nullptr;
    TakeErrorFn take = nullptr;
};

// The process's record (platcomrt): the copy already loaded, else the one
// beside this module. Until one is found, the record of this copy serves.
const SharedRecord* shared_record() {
    static std::atomic<const SharedRecord*> found{nullptr};
    static SharedRecord record;
    static std::mutex lock;
    if (const SharedRecord* r = found.load(std::memory_order_acquire))
        return r;
    std::lock_guard<std::mutex> g(lock);
    if (const SharedRecord* r = found.load(std::memory_order_relaxed))
        return r;
    void* module = dlopen("libplatcomrt.so", RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        module = dlopen((module_directory() + "/libplatcomrt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    void* set = module ? dlsym(module, "platcomrt_set_error") : nullptr;
    void* take = module ? dlsym(module, "platcomrt_take_error") : nullptr;
    if (!set || !take)
        return nullptr;
    record.set = reinterpret_cast<SetErrorFn>(set);
    record.take = reinterpret_cast<TakeErrorFn>(take);
    found.store(&record, std::memory_order_release);
    return &record;
}

}  // namespace

void set_error_info(const ErrorInfo& info) {
    if (const SharedRecord* r = shared_record()) {
        r->set(info.description.c_str(), info.source.c_str(), &info.guid);
        return;
    }
    t_error = info;
    t_has_error = true;
}

bool get_error_info(ErrorInfo* info) {
    if (const SharedRecord* r = shared_record()) {
        char* description = nullptr;
        char* source = nullptr;
        GUID guid{};
        if (!r->take(&description, &source, &guid))
            return false;
        if (info)
            *info = ErrorInfo{description ? description : "", source ? source : "", guid};
        std::free(description);
        std::free(source);
        return true;
    }
    if (!t_has_error)
        return false;
    if (info)
        *info = t_error;
    t_has_error = false;
    t_error = ErrorInfo{};
    return true;
}

std::string message_text(HRESULT hr) {
    switch (static_cast<std::uint32_t>(hr)) {
        case 0x00000000u:
            return "The operation completed successfully.\r\n";
        case 0x80004001u:
            return "Not implemented\r\n";
        case 0x80004002u:
            return "No such interface supported\r\n";
        case 0x80004003u:
            return "Invalid pointer\r\n";
        case 0x80004004u:
            return "Operation aborted\r\n";
        case 0x80004005u:
            return "Unspecified error\r\n";
        case 0x8000FFFFu:
            return "Catastrophic failure\r\n";
        case 0x8007000Eu:
            return "Ran out of memory\r\n";
        case 0x80070057u:
            return "The parameter is incorrect.\r\n";
        case 0x80040154u:
            return "Class not registered\r\n";
        case 0x800401F3u:
            return "Invalid class string\r\n";
        default:
            return "";
    }
}

// ---- Run time -----------------------------------------------------------

HRESULT CoInitializeEx(void*, std::uint32_t) {
    return t_init_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_init_count > 0)
        --t_init_count;
}

namespace {

// The default value of a key under HKEY_CLASSES_ROOT, bounded by its buffer.
bool default_value(const std::string& path, std::string* text) {
    reg::Key key = nullptr;
    if (reg::open_key(reg::classes_root(), path.c_str(), &key) != 0)
        return false;
    char buffer[1024];
    std::uint32_t type = 0, size = sizeof buffer - 1;
    long rc = reg::query_value(key, "", &type, buffer, &size);
    reg::close_key(key);
    if (rc != 0 || type != reg::kTypeString)
        return false;
    buffer[size < sizeof buffer ? size : sizeof buffer - 1] = '\0';
    *text = buffer;
    return true;
}

}  // namespace

HRESULT CLSIDFromProgID(const char* progid, CLSID* clsid) {
    if (!progid || !clsid)
        return E_INVALIDARG;
    std::string text;
    if (!default_value(std::string(progid) + "\\CLSID", &text) ||
        !guid_from_string(text.c_str(), clsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT CoGetClassObject(const CLSID& clsid, std::uint32_t, const IID& iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::string path;
    if (!default_value("CLSID\\" + guid_to_string(clsid) + "\\InprocServer32", &path) ||
        path.empty())
        return REGDB_E_CLASSNOTREG;
    void* module = nullptr;
    int rc = load_library(path.c_str(), &module);
    if (rc != 0)
        return from_win32(rc);
    void* entry = nullptr;
    if (get_proc_address(module, "DllGetClassObject", &entry) != 0) {
        free_library(module);
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // The load stays counted: the library lives as long as the process may
    // hold its objects.
    return reinterpret_cast<DllGetClassObjectFn>(entry)(clsid, iid, out);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         const IID& iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (t_init_count == 0)
        return CO_E_NOTINITIALIZED;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (failed(hr))
        return hr;
    hr = factory->CreateInstance(outer, iid, out);
    factory->Release();
    return hr;
}

}  // namespace com
}  // namespace pyxplat
