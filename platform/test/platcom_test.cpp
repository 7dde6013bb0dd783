#include "platcom.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platregistry.h"
#include "testsupport.h"

using namespace pyxplat::com;
namespace reg = pyxplat::reg;

namespace {

const CLSID kUnregistered = {0x0BADC0DE, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

void default_value(const std::string& key, const std::string& value) {
    reg::Key k = nullptr;
    ASSERT_EQ(0, reg::create_key(reg::classes_root(), key.c_str(), &k));
    ASSERT_EQ(0, reg::set_value(k, "", reg::kTypeString, value.c_str(),
                                static_cast<std::uint32_t>(value.size() + 1)));
    reg::close_key(k);
}

struct ComTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
    void TearDown() override { CoUninitialize(); }
};

}  // namespace

TEST_F(ComTest, GuidText) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    } cases[] = {
        {"upper case", "{1CDD1183-47E4-11D2-A1B9-000629C2688E}", true},
        {"lower case", "{1cdd1183-47e4-11d2-a1b9-000629c2688e}", true},
        {"no braces", "1CDD1183-47E4-11D2-A1B9-000629C2688E", false},
        {"short", "{1CDD1183-47E4-11D2-A1B9-000629C2688}", false},
        {"not hex", "{1CDD1183-47E4-11D2-A1B9-000629C2688G}", false},
        {"misplaced dash", "{1CDD11834-7E4-11D2-A1B9-000629C2688E}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GUID g{};
        ASSERT_EQ(c.ok, guid_from_string(c.text, &g));
        if (c.ok) {
            EXPECT_EQ(0x1CDD1183u, g.Data1);
            EXPECT_EQ(0x8Eu, g.Data4[7]);
            EXPECT_EQ("{1CDD1183-47E4-11D2-A1B9-000629C2688E}", guid_to_string(g));
        }
    }
}

TEST_F(ComTest, ClassLookups) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(static_cast<HRESULT>(0x80040154u), REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID("Some.Thing.1", &clsid));
    default_value("Some.Thing.1\\CLSID", guid_to_string(kUnregistered));
    ASSERT_EQ(S_OK, CLSIDFromProgID("Some.Thing.1", &clsid));
    EXPECT_TRUE(clsid == kUnregistered);
    default_value("CLSID\\" + guid_to_string(kUnregistered) + "\\InprocServer32",
                  sandbox.root() + "/missing.dll");
    EXPECT_TRUE(failed(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &out)));
    EXPECT_NE(REGDB_E_CLASSNOTREG,
              CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &out))
        << "a registered library that does not load";
}

TEST_F(ComTest, CreateNeedsInitialisation) {
    std::thread([] {
        void* out = nullptr;
        EXPECT_EQ(CO_E_NOTINITIALIZED,
                  CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &out));
        EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        CoUninitialize();
        CoUninitialize();
    }).join();
}

TEST_F(ComTest, Bstr) {
    struct Case {
        const char* name;
        std::string narrow_text;
        std::uint32_t length;
    } cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"latin-1", "caf\xE9 \xFF", 6},
        {"embedded zero", std::string("a\0b", 3), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSTR b = bstr_from(c.narrow_text);
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(c.length, SysStringLen(b));
        EXPECT_EQ(c.length * 2, reinterpret_cast<std::uint32_t*>(b)[-1]) << "bytes before the text";
        EXPECT_EQ(0, b[c.length]) << "terminated";
        EXPECT_EQ(c.narrow_text, narrow(b));
        SysFreeString(b);
    }
    EXPECT_EQ(0u, SysStringLen(nullptr));
    const char16_t wide[] = u"a\u20ACb";
    EXPECT_EQ("a?b", narrow(wide, 3)) << "outside Latin-1";
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = -12;
    BSTR t = nullptr;
    ASSERT_EQ(S_OK, variant_to_bstr(v, &t));
    EXPECT_EQ("-12", narrow(t));
    SysFreeString(t);
}

TEST_F(ComTest, ErrorInformationPerThread) {
    set_error_info({"Invalid pointer\r\n", "A.B", IID_IDispatch});
    std::thread([] {
        ErrorInfo other;
        EXPECT_FALSE(get_error_info(&other)) << "another thread's record";
        set_error_info({"x", "y", IID_IUnknown});
    }).join();
    ErrorInfo mine;
    ASSERT_TRUE(get_error_info(&mine));
    EXPECT_EQ("Invalid pointer\r\n", mine.description);
    EXPECT_EQ("A.B", mine.source);
    EXPECT_TRUE(mine.guid == IID_IDispatch);
    EXPECT_FALSE(get_error_info(&mine)) << "taken";
    EXPECT_EQ("No such interface supported\r\n", message_text(E_NOINTERFACE));
    EXPECT_EQ("Operation aborted\r\n", message_text(E_ABORT));
}

// The class object that CoCreateInstance takes from the library goes back
// to it, and the library stays loaded while an object of it lives.
TEST_F(ComTest, ClassObjectReleasedToItsLibrary) {
    const CLSID thing = {0x5EC7A001, 0x0C0D, 0x4E11, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
    const std::string library = pyxtest::bin_dir() + "/libplatformcomserver.so";
    default_value("CLSID\\" + guid_to_string(thing) + "\\InprocServer32", library);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, CoGetClassObject(thing, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory)));
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, module) << "loaded by the class lookup";
    auto factory_refs = reinterpret_cast<int (*)()>(dlsym(module, "comserver_factory_refs"));
    auto objects = reinterpret_cast<int (*)()>(dlsym(module, "comserver_objects"));
    auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
    ASSERT_TRUE(factory_refs && objects && can_unload);
    EXPECT_EQ(1, factory_refs());
    EXPECT_EQ(S_FALSE, can_unload());
    factory->Release();
    EXPECT_EQ(0, factory_refs());

    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(thing, nullptr, CLSCTX_ALL, IID_IUnknown,
                                     reinterpret_cast<void**>(&object)));
    EXPECT_EQ(0, factory_refs()) << "the class object went back after the create";
    EXPECT_EQ(1, objects());
    EXPECT_EQ(S_FALSE, can_unload()) << "its object lives";
    EXPECT_EQ(0u, object->Release());
    EXPECT_EQ(0, objects());
    EXPECT_EQ(S_OK, can_unload());
    dlclose(module);
}
