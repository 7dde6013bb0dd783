// scriptgate through asphost and the test router's scripted engine: its
// registration, the stub built from the page's request, the callbacks, the
// form body, the to-string mode and the process check; and the object's
// members in this process.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostharness.h"
#include "httpcore_harness.h"
#include "iistestenv.h"
#include "platcom.h"
#include "platregistry.h"
#include "scriptgate.h"

using hostharness::Harness;
using hostharness::has;
using httpcoretest::curl;
using namespace pyxplat::com;
namespace reg = pyxplat::reg;

namespace {

const std::vector<std::string> kRules = {
    "script.1.prefix=/stub/", "script.1.1=stub", "script.1.2=servlet", "script.1.3=report",
    "script.2.prefix=/hdr/",
    "script.2.1=prepare|202|Accepted|X-B: 2|Content-Type: text/plain", "script.2.2=report",
    "script.3.prefix=/twice/", "script.3.1=prepare|200|OK", "script.3.2=report",
    "script.4.prefix=/read/", "script.4.1=read|4", "script.4.2=write_body", "script.4.3=report",
    "script.5.prefix=/cb/", "script.5.1=alias|/index.html|512", "script.5.2=alias|/a/../b|512",
    "script.5.3=alias|/index.html|4", "script.5.4=alias|relative|512", "script.5.5=mime|a.html|64",
    "script.5.6=docroot", "script.5.7=report",
    "script.6.prefix=/err/", "script.6.1=send_error|404|Gone|not here",
    "script.7.prefix=/fail/", "script.7.1=result|1",
    "script.8.prefix=/str/", "script.8.1=write|hello",
};

std::string lib() {
    return pyxtest::bin_dir() + "/libscriptgate.so";
}

int registration(const char* what) {
    return pyxtest::run(pyxtest::bin_dir() + "/asphost " + what + " " + lib() + " >/dev/null");
}

std::string page(std::initializer_list<const char*> steps) {
    std::string text = "# a test page\ncreate AspToServlet.AspToServlet\n";
    for (const char* s : steps) text += std::string(s) + "\n";
    return text;
}

bool key_exists(const std::string& path) {
    reg::Key k = nullptr;
    if (reg::open_key(reg::classes_root(), path.c_str(), &k) != 0)
        return false;
    reg::close_key(k);
    return true;
}

std::string value_of(const std::string& path, const char* name) {
    reg::Key k = nullptr;
    if (reg::open_key(reg::classes_root(), path.c_str(), &k) != 0)
        return "<no key>";
    char buffer[1024] = {0};
    std::uint32_t type = 0, size = sizeof buffer - 1;
    long rc = reg::query_value(k, name, &type, buffer, &size);
    reg::close_key(k);
    return rc == 0 ? std::string(buffer) : "<no value>";
}

struct AspTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    Harness h{"asphost"};
    void SetUp() override {
        iistest::product(h.engine(kRules), "");
        iistest::iis3();
        ASSERT_EQ(0, registration("--register"));
        h.put("htdocs/stub/x.asp",
              page({"put ServletCode com.x.Hello", "put CodeBase /classes",
                    "put InitValue i1 one", "put InitValue i2 two", "put VarValue v1 uno",
                    "put InitValue i1 first", "call ExecServlet Hello"}));
        h.put("htdocs/hdr/on.asp", page({"put WriteHeaders true", "call ExecServlet H"}));
        h.put("htdocs/hdr/off.asp", page({"call ExecServlet H"}));
        h.put("htdocs/twice/x.asp", page({"put WriteHeaders true", "call ExecServlet A",
                                          "write |", "call ExecServlet B"}));
        h.put("htdocs/read/x.asp", page({"call ExecServlet R"}));
        h.put("htdocs/cb/x.asp", page({"call ExecServlet C"}));
        h.put("htdocs/err/x.asp", page({"put WriteHeaders true", "call ExecServlet E"}));
        h.put("htdocs/err/test.asp",
              page({"put OnTest true", "put WriteHeaders true", "call ExecServlet E"}));
        h.put("htdocs/fail/x.asp", page({"call ExecServlet F", "write not reached"}));
        h.put("htdocs/str/plain.asp", page({"write [", "tostring S", "write ]"}));
        h.put("htdocs/str/test.asp", page({"put OnTest true", "tostring S"}));
    }
    std::string conf() const {
        return "Listen 127.0.0.1:0\nServerName asp.test\nDocumentRoot " + h.file("htdocs") + "\n";
    }
};

}  // namespace

TEST_F(AspTest, RegistrationKeys) {
    const std::string cls = "CLSID\\{1CDD1183-47E4-11D2-A1B9-000629C2688E}";
    const std::string iid = "Interface\\{1CDD1182-47E4-11D2-A1B9-000629C2688E}";
    const std::string libid = "TypeLib\\{1CDD1175-47E4-11D2-A1B9-000629C2688E}";
    char real[4096];
    ASSERT_NE(nullptr, realpath(lib().c_str(), real));
    struct Case {
        std::string key;
        const char* name;
        std::string value;
    } cases[] = {
        {cls, "", "CAspToServlet Class"},
        {cls + "\\ProgID", "", "AspToServlet.AspToServlet.1"},
        {cls + "\\VersionIndependentProgID", "", "AspToServlet.AspToServlet"},
        {cls + "\\InprocServer32", "", real},
        {cls + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {cls + "\\Programmable", "", "<no value>"},
        {"AspToServlet.AspToServlet.1", "", "AspToServlet Class"},
        {"AspToServlet.AspToServlet.1\\CLSID", "", "{1CDD1183-47E4-11D2-A1B9-000629C2688E}"},
        {"AspToServlet.AspToServlet", "", "AspToServlet Class"},
        {"AspToServlet.AspToServlet\\CLSID", "", "{1CDD1183-47E4-11D2-A1B9-000629C2688E}"},
        {"AspToServlet.AspToServlet\\CurVer", "", "AspToServlet.AspToServlet.1"},
        {libid + "\\1.0", "", "scriptgate 1.0 Type Library"},
        {iid, "", "ICAspToServlet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + c.name);
        EXPECT_EQ(c.value, value_of(c.key, c.name));
    }
    ASSERT_EQ(0, registration("--unregister"));
    for (const Case& c : cases) EXPECT_FALSE(key_exists(c.key)) << c.key;
    EXPECT_FALSE(key_exists(libid));
    EXPECT_TRUE(key_exists("CLSID")) << "the root stays";
    EXPECT_EQ(0, registration("--unregister")) << "again: nothing to remove";
}

TEST_F(AspTest, PagesThroughTheRouter) {
    ASSERT_TRUE(h.start(conf())) << h.errors();
    struct Case {
        const char* name;
        std::string args;  // curl's, the URL last
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"the stub from the server variables",
         "-u bob:pw -H 'Accept-Language: de' -H 'X-Digit9: v' '" + h.url("/stub/x.asp?q=1") + "'",
         {"scheme=http\nmethod=GET\nprotocol=HTTP/1.1\nreq_uri=/stub/x.asp\n",
          "remote_addr=127.0.0.1\nremote_host=127.0.0.1\nremote_user=bob\nauth_type=Basic\n",
          "query_string=q=1\nserver_name=asp.test\n", "is_ssl=0\nssl_cert_len=0\n",
          "content_length=0\n", "header accept-language=de\n", "header x-digit9=v\n",
          "host_id=0\n"},
         {"header url=", "header all-"}},
        {"the run-servlet request", h.url("/stub/x.asp"),
         {"servlet_version=1\nservlet_name=Hello\nservlet_code=com.x.Hello\n"
          "code_base=/classes\ninit_count=2\ninit i1=first\ninit i2=two\n"
          "extra_count=1\nextra v1=uno\n"},
         {}},
        {"headers written", "-i " + h.url("/hdr/on.asp"),
         {"HTTP/1.1 202 Accepted\r\n", "X-B: 2\r\n", "Content-Type: text/plain\r\n", "prepare 0\n"},
         {}},
        {"WriteHeaders off: the status only", "-i " + h.url("/hdr/off.asp"),
         {"HTTP/1.1 202 Accepted\r\n", "Content-Type: text/html\r\n", "prepare 0\n"},
         {"X-B"}},
        {"a second ExecServlet reuses the stub", h.url("/twice/x.asp"),
         {"service /twice/x.asp\nprepare 0\n|service /twice/x.asp\nprepare 7\n"},
         {}},
        {"a GET has no body", h.url("/read/x.asp"), {"read 5 0\n"}, {}},
        {"a form into a body", "--data 'a=1&b=x y' " + h.url("/read/x.asp"),
         {"a=1&b=x+yservice", "read 0 9\nwrite_body 0 9\n"},
         {}},
        {"a key that needs encoding keeps its value",
         "--data 'a b=1&c=%26&d=' " + h.url("/read/x.asp"),
         {"a+b=1&c=%26&d=service", "write_body 0 14\n"},
         {}},
        {"alias, mime and docroot", h.url("/cb/x.asp"),
         {"alias 0 " + h.file("htdocs/index.html") +
          "\nalias 3 \nalias 4 \nalias 1 \nmime -1 \ndocroot (null)\n"},
         {}},
        {"send_error", "-i " + h.url("/err/x.asp"),
         {"HTTP/1.1 404 Gone\r\n", "Content-Length: 8\r\n", "\r\n\r\nnot here"},
         {}},
        {"send_error in test mode", h.url("/err/test.asp"),
         {"<br>Add header: Content-Type=text/html<br><br>Add header: Content-Length=8<br>"
          "<br> Writing not here<br>not here"},
         {}},
        {"a failing router", h.url("/fail/x.asp"),
         {"[call failed: 80004005 Unspecified error (AspToServlet.AspToServlet.1)]"},
         {"not reached"}},
        {"to a string", h.url("/str/plain.asp"), {"[hello]"}, {}},
        {"test-mode texts end up in the string", h.url("/str/test.asp"),
         {"<br>Executing servlet to string ...<br><br>Executing servlet: S<br><br><br>"
          "<br>Executing servlet<br> Writing hello<br>hellowas succesfully finished<br>"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = curl(c.args);
        for (const auto& p : c.present) EXPECT_TRUE(has(answer, p)) << p << "\n---\n" << answer;
        for (const auto& a : c.absent) EXPECT_FALSE(has(answer, a)) << a << "\n---\n" << answer;
    }
    EXPECT_EQ(0, h.stop());
    std::string t = h.trace();
    EXPECT_TRUE(has(t, "StartClassGlobals() return 1\n")) << t;
    EXPECT_TRUE(has(t, "We are in \"asphost\" process\n")) << t;
}

TEST_F(AspTest, NotInTheTransactionServer) {
    std::string copy = h.file("mtx/mtx.exe");
    h.put("mtx/.keep", "");
    ASSERT_EQ(0, pyxtest::run("cp " + pyxtest::bin_dir() + "/asphost " + copy));
    Harness mtx(copy);
    ASSERT_TRUE(mtx.start(conf())) << mtx.errors();
    std::string answer = curl(mtx.url("/stub/x.asp"));
    EXPECT_TRUE(has(answer, "[call failed: 80004004 Operation aborted "
                            "(AspToServlet.AspToServlet.1)]"))
        << answer;
    EXPECT_FALSE(has(answer, "service /stub/")) << answer;
    EXPECT_EQ(0, mtx.stop());
    std::string t = h.trace();
    EXPECT_TRUE(has(t, "Error in the engine type:\niis in the \"mtx.exe\" process and propery is "
                       "\"0\"\n"))
        << t;
}

// The object's members, called in this process as a page would.
TEST_F(AspTest, MembersInProcess) {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CLSID clsid{};
    ASSERT_EQ(S_OK, CLSIDFromProgID("AspToServlet.AspToServlet.1", &clsid));
    EXPECT_TRUE(clsid == scriptgate::CLSID_CAspToServlet);
    scriptgate::ICAspToServlet* o = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                     scriptgate::IID_ICAspToServlet, reinterpret_cast<void**>(&o)));
    void* module = dlopen(lib().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, module);
    auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
    ASSERT_NE(nullptr, can_unload);
    EXPECT_EQ(S_FALSE, can_unload()) << "an object lives";

    BSTR name = bstr_from("Hello");
    EXPECT_EQ(E_NOINTERFACE, o->ExecServlet(name)) << "before OnStartPage";
    ErrorInfo info;
    ASSERT_TRUE(get_error_info(&info));
    EXPECT_EQ("No such interface supported\r\n", info.description);
    EXPECT_EQ("AspToServlet.AspToServlet.1", info.source);
    EXPECT_TRUE(info.guid == scriptgate::IID_ICAspToServlet);

    ISupportErrorInfo* support = nullptr;
    ASSERT_EQ(S_OK, o->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)));
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(scriptgate::IID_ICAspToServlet));
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IDispatch));
    support->Release();

    BSTR out = reinterpret_cast<BSTR>(1);
    struct Null {
        const char* name;
        HRESULT hr;
    } nulls[] = {
        {"OnStartPage", o->OnStartPage(nullptr)},
        {"ExecServlet", o->ExecServlet(nullptr)},
        {"ExecServletToString name", o->ExecServletToString(nullptr, &out)},
        {"ExecServletToString out", o->ExecServletToString(name, nullptr)},
        {"get_OnTest", o->get_OnTest(nullptr)},
        {"get_VarValue", o->get_VarValue(name, nullptr)},
        {"put_InitValue", o->put_InitValue(nullptr, name)},
        {"get_ServletCode", o->get_ServletCode(nullptr)},
    };
    for (const Null& n : nulls) EXPECT_EQ(E_POINTER, n.hr) << n.name;

    BSTR unknown = bstr_from("nope");
    EXPECT_EQ(S_OK, o->get_VarValue(unknown, &out));
    EXPECT_EQ(nullptr, out) << "an unknown name";
    EXPECT_EQ(S_OK, o->get_ServletCode(&out));
    EXPECT_EQ(nullptr, out) << "not set yet";
    struct Pair {
        const char* list;
        const char* name;
        const char* value;
    } puts[] = {
        {"var", "k", "1"}, {"var", "k2", "2"}, {"var", "k", "3"}, {"init", "k", "init value"},
    };
    for (const Pair& p : puts) {
        BSTR n = bstr_from(p.name), v = bstr_from(p.value);
        EXPECT_EQ(S_OK, std::string(p.list) == "var" ? o->put_VarValue(n, v) : o->put_InitValue(n, v));
        SysFreeString(n);
        SysFreeString(v);
    }
    struct Expect {
        const char* list;
        const char* name;
        const char* value;
    } gets[] = {{"var", "k", "3"}, {"var", "k2", "2"}, {"init", "k", "init value"},
                {"var", "K", nullptr}};
    for (const Expect& e : gets) {
        SCOPED_TRACE(std::string(e.list) + " " + e.name);
        BSTR n = bstr_from(e.name), v = nullptr;
        ASSERT_EQ(S_OK, std::string(e.list) == "var" ? o->get_VarValue(n, &v) : o->get_InitValue(n, &v));
        if (e.value)
            EXPECT_EQ(e.value, narrow(v));
        else
            EXPECT_EQ(nullptr, v) << "names compare with case";
        SysFreeString(n);
        SysFreeString(v);
    }
    BSTR code = bstr_from("caf\xE9");
    EXPECT_EQ(S_OK, o->put_ServletCode(code));
    EXPECT_EQ(S_OK, o->get_ServletCode(&out));
    EXPECT_EQ("caf\xE9", narrow(out));
    SysFreeString(out);
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(S_OK, o->get_WriteHeaders(&flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    EXPECT_EQ(S_OK, o->put_OnTest(VARIANT_TRUE));
    EXPECT_EQ(S_OK, o->get_OnTest(&flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    SysFreeString(code);
    SysFreeString(unknown);
    SysFreeString(name);

    EXPECT_EQ(0u, o->Release());
    EXPECT_EQ(S_OK, can_unload()) << "no object, no lock";
    dlclose(module);
    CoUninitialize();
}

// IIS 4: the host of the listener's metabase path, and a secure port.
TEST_F(AspTest, SecureListenerOfAnIis4Site) {
    iistest::iis4(h.root(), iistest::sites(":80:"));
    ASSERT_TRUE(h.start("Secure 127.0.0.1:0 AES128-SHA -\nInstanceMetaPath /LM/W3SVC/2\n"
                        "ServerName asp.test\nDocumentRoot " + h.file("htdocs") + "\n"))
        << h.errors();
    std::string answer = curl(h.url("/stub/x.asp"));
    EXPECT_TRUE(has(answer, "scheme=https\n")) << answer;
    EXPECT_TRUE(has(answer, "is_ssl=1\nssl_cert_len=0\n")) << answer;
    EXPECT_TRUE(has(answer, "host_id=1\n")) << answer;
    EXPECT_EQ(0, h.stop());
}

// The set-up fails without the product's key and is tried again by the next
// object's class-object request.
TEST_F(AspTest, SetUpRetriedUntilItSucceeds) {
    reg::delete_tree(reg::local_machine(), iistest::kProduct);
    ASSERT_TRUE(h.start(conf())) << h.errors();
    std::string before = curl(h.url("/stub/x.asp"));
    EXPECT_TRUE(has(before, "[call failed: 80004005 Unspecified error")) << before;
    iistest::product(h.file("eng/boot.properties"), "");
    std::string after = curl(h.url("/stub/x.asp"));
    EXPECT_TRUE(has(after, "service /stub/x.asp\n")) << after;
    EXPECT_EQ(0, h.stop());
    std::string t = h.trace();
    EXPECT_TRUE(has(t, "StartClassGlobals() return 1\n")) << t;
}
