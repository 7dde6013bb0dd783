// A small in-process COM server for the COM layer's tests: one class whose
// objects answer IUnknown, and counters of the references held to its class
// object and of its living objects.
#include <atomic>

#include "platcom.h"

using namespace pyxplat::com;

#define COMSERVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const CLSID kClass = {0x5EC7A001, 0x0C0D, 0x4E11, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

std::atomic<int> g_factory_refs{0};
std::atomic<int> g_objects{0};

class Thing final : public IUnknown {
public:
    Thing() { ++g_objects; }
    ~Thing() { --g_objects; }
    HRESULT QueryInterface(const IID& iid, void** out) override {
        return query_self(this, iid, out, {});
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        std::uint32_t n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

private:
    std::atomic<std::uint32_t> refs_{1};
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        return query_self(this, iid, out, {&IID_IClassFactory});
    }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++g_factory_refs); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--g_factory_refs); }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* t = new Thing;
        HRESULT hr = t->QueryInterface(iid, out);
        t->Release();
        return hr;
    }
    HRESULT LockServer(int) override { return S_OK; }
};

Factory g_factory;

}  // namespace

COMSERVER_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != kClass)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

COMSERVER_EXPORT HRESULT DllCanUnloadNow() {
    return g_factory_refs == 0 && g_objects == 0 ? S_OK : S_FALSE;
}

COMSERVER_EXPORT int comserver_factory_refs() {
    return g_factory_refs;
}

COMSERVER_EXPORT int comserver_objects() {
    return g_objects;
}
