// The in-process server entries of the ASP gateway: its class object and its
// registration under HKEY_CLASSES_ROOT.
#include <new>
#include <string>

#include "aspgate.h"
#include "platlibrary.h"
#include "platregistry.h"

#define SCRIPTGATE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace pyxplat::com;
namespace reg = pyxplat::reg;

SCRIPTGATE_EXPORT HRESULT DllCanUnloadNow();
SCRIPTGATE_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out);
SCRIPTGATE_EXPORT HRESULT DllRegisterServer();
SCRIPTGATE_EXPORT HRESULT DllUnregisterServer();

namespace {

using scriptgate::CAspToServlet;
using scriptgate::g_module_locks;

constexpr const char* kClassName = "CAspToServlet Class";
constexpr const char* kProgIdName = "AspToServlet Class";
constexpr const char* kInterfaceName = "ICAspToServlet";
constexpr const char* kTypeLibName = "scriptgate 1.0 Type Library";

// The class object is static; its references lock the module.
class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        return query_self(this, iid, out, {&IID_IClassFactory});
    }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++g_module_locks); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--g_module_locks); }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) CAspToServlet;
        if (!object)
            return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT LockServer(int lock) override {
        if (lock)
            ++g_module_locks;
        else
            --g_module_locks;
        return S_OK;
    }
};

Factory g_factory;

// A key's default value and, when named, one more string value.
bool put_key(const std::string& path, const std::string& value, const char* name = nullptr,
             const std::string& named = "") {
    reg::Key key = nullptr;
    if (reg::create_key(reg::classes_root(), path.c_str(), &key) != 0)
        return false;
    bool ok = value.empty() ||
              reg::set_value(key, "", reg::kTypeString, value.c_str(),
                             static_cast<std::uint32_t>(value.size() + 1)) == 0;
    if (ok && name)
        ok = reg::set_value(key, name, reg::kTypeString, named.c_str(),
                            static_cast<std::uint32_t>(named.size() + 1)) == 0;
    reg::close_key(key);
    return ok;
}

std::string class_key() {
    return "CLSID\\" + guid_to_string(scriptgate::CLSID_CAspToServlet);
}

}  // namespace

SCRIPTGATE_EXPORT HRESULT DllCanUnloadNow() {
    return g_module_locks.load() == 0 ? S_OK : S_FALSE;
}

SCRIPTGATE_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    try {
        scriptgate::run_setup_once();
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (clsid != scriptgate::CLSID_CAspToServlet)
            return CLASS_E_CLASSNOTAVAILABLE;
        return g_factory.QueryInterface(iid, out);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

SCRIPTGATE_EXPORT HRESULT DllRegisterServer() {
    try {
        const std::string module = pyxplat::module_file_name();
        const std::string clsid = guid_to_string(scriptgate::CLSID_CAspToServlet);
        const std::string iid = guid_to_string(scriptgate::IID_ICAspToServlet);
        const std::string libid = guid_to_string(scriptgate::LIBID_scriptgateLib);
        const std::string progid = scriptgate::kProgId;
        const std::string independent = scriptgate::kVersionIndependentProgId;
        const std::string cls = class_key();
        bool ok = put_key(progid, kProgIdName) && put_key(progid + "\\CLSID", clsid) &&
                  put_key(independent, kProgIdName) && put_key(independent + "\\CLSID", clsid) &&
                  put_key(independent + "\\CurVer", progid) && put_key(cls, kClassName) &&
                  put_key(cls + "\\ProgID", progid) &&
                  put_key(cls + "\\VersionIndependentProgID", independent) &&
                  put_key(cls + "\\Programmable", "") &&
                  put_key(cls + "\\InprocServer32", module, "ThreadingModel", "Apartment") &&
                  put_key(cls + "\\TypeLib", libid) &&
                  // The type library and its dual interface.
                  put_key("TypeLib\\" + libid + "\\1.0", kTypeLibName) &&
                  put_key("TypeLib\\" + libid + "\\1.0\\0\\win32", module) &&
                  put_key("Interface\\" + iid, kInterfaceName) &&
                  put_key("Interface\\" + iid + "\\TypeLib", libid, "Version", "1.0");
        return ok ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

// The class's keys go; the CLSID root stays.
SCRIPTGATE_EXPORT HRESULT DllUnregisterServer() {
    try {
        const std::string keys[] = {
            class_key(),
            scriptgate::kProgId,
            scriptgate::kVersionIndependentProgId,
            "TypeLib\\" + guid_to_string(scriptgate::LIBID_scriptgateLib),
            "Interface\\" + guid_to_string(scriptgate::IID_ICAspToServlet),
        };
        for (const std::string& k : keys) {
            long rc = reg::delete_tree(reg::classes_root(), k.c_str());
            if (rc != 0 && rc != 2)
                return SELFREG_E_CLASS;
        }
        return S_OK;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}
