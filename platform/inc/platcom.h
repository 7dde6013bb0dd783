// In-process COM over the registry stand-in: interfaces are C++ classes whose
// virtual functions sit in the slots the COM binary layout gives them, class
// objects come from a library's DllGetClassObject, found through
// HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32" (its default value, the
// value named ""). Texts are BSTRs of 16-bit characters (wchar_t is 32 bits
// here); the system code page is Latin-1.
#ifndef PLATCOM_H
#define PLATCOM_H

#include <cstdint>
#include <initializer_list>
#include <string>

namespace pyxplat {
namespace com {

using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

inline bool succeeded(HRESULT hr) { return hr >= 0; }
inline bool failed(HRESULT hr) { return hr < 0; }
// A Win32 error number as an HRESULT (0x8007xxxx).
inline HRESULT from_win32(long error) {
    return error <= 0 ? static_cast<HRESULT>(error)
                      : static_cast<HRESULT>((static_cast<std::uint32_t>(error) & 0xFFFFu) |
                                             0x80070000u);
}

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string guid_to_string(const GUID& guid);
// Reads that form (braces required, any case); false for anything else.
bool guid_from_string(const char* text, GUID* guid);

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID IID_IDispatch;
extern const IID IID_ISupportErrorInfo;
extern const IID IID_IErrorInfo;

class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
};

// QueryInterface of an object that is IUnknown and each of the given
// interfaces at its own address: itself with one reference more, or
// E_NOINTERFACE.
template <typename Self>
HRESULT query_self(Self* self, const IID& iid, void** out,
                   std::initializer_list<const IID*> interfaces) {
    if (!out)
        return E_POINTER;
    bool match = iid == IID_IUnknown;
    for (const IID* i : interfaces) match = match || iid == *i;
    *out = match ? static_cast<void*>(self) : nullptr;
    if (!match)
        return E_NOINTERFACE;
    self->AddRef();
    return S_OK;
}

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT LockServer(int lock) = 0;
};

class ISupportErrorInfo : public IUnknown {
public:
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;
};

// ---- BSTR ---------------------------------------------------------------

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// The length is kept (in bytes) in the 32-bit word before the text, which
// is also terminated. A null BSTR is the empty text.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length);
void SysFreeString(BSTR text);
std::uint32_t SysStringLen(BSTR text);  // in characters

// Latin-1 (the system code page) to wide and back; a character above 0xFF
// becomes "?".
std::u16string widen(const std::string& narrow);
std::string narrow(const OLECHAR* wide, std::size_t length);
std::string narrow(BSTR text);
BSTR bstr_from(const std::string& narrow);

// ---- VARIANT (the kinds used here) -------------------------------------

using VARIANT_BOOL = std::int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

using VARTYPE = std::uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UNKNOWN = 13;

struct VARIANT {
    VARTYPE vt;
    std::uint16_t reserved[3];
    union {
        std::int32_t lVal;
        std::int16_t boolVal;  // -1 true, 0 false
        BSTR bstrVal;
        IUnknown* punkVal;
    };
};
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
// The value as a new BSTR (numbers in decimal, booleans "True"/"False").
HRESULT variant_to_bstr(const VARIANT& v, BSTR* out);

// ---- IDispatch (callers here bind through the vtable) -------------------

struct DISPPARAMS;
class IDispatch : public IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, std::uint32_t locale, void** info) = 0;
    virtual HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, std::uint32_t count,
                                  std::uint32_t locale, std::int32_t* ids) = 0;
    virtual HRESULT Invoke(std::int32_t id, const IID& iid, std::uint32_t locale,
                           std::uint16_t flags, DISPPARAMS* params, VARIANT* result,
                           void* exception, std::uint32_t* arg_error) = 0;
};

// ---- Error information, per thread --------------------------------------
// One record per thread for the whole process (libplatcomrt.so beside the
// module), whichever copy of this layer sets or takes it.

struct ErrorInfo {
    std::string description;
    std::string source;
    GUID guid;
};
// Replaces this thread's error information.
void set_error_info(const ErrorInfo& info);
// Takes it (the thread's record is then empty); false when there is none.
bool get_error_info(ErrorInfo* info);

// The system's message text of an HRESULT, with its line end, or "" for one
// it does not know.
std::string message_text(HRESULT hr);

// ---- Run time -----------------------------------------------------------

constexpr std::uint32_t COINIT_MULTITHREADED = 0;
constexpr std::uint32_t COINIT_APARTMENTTHREADED = 2;
constexpr std::uint32_t CLSCTX_INPROC_SERVER = 1;
constexpr std::uint32_t CLSCTX_ALL = 0x17;

// Counted per thread: S_OK the first time, S_FALSE after.
HRESULT CoInitializeEx(void* reserved, std::uint32_t model);
void CoUninitialize();

// HKEY_CLASSES_ROOT "<progid>\CLSID" (default value).
HRESULT CLSIDFromProgID(const char* progid, CLSID* clsid);
// The class object of an in-process server: REGDB_E_CLASSNOTREG without
// its registration, a load failure's HRESULT, or the library's answer. The
// library stays loaded while any of its objects lives (it is never
// unloaded by this layer).
HRESULT CoGetClassObject(const CLSID& clsid, std::uint32_t context, const IID& iid, void** out);
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         const IID& iid, void** out);

// The export names of an in-process server.
using DllGetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

}  // namespace com
}  // namespace pyxplat

#endif
