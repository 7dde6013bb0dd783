// asphost: serves ASP pages whose components are in-process COM servers of
// the platform's COM layer, and registers such servers.
//
//   asphost --register LIB     calls LIB's DllRegisterServer
//   asphost --unregister LIB   calls LIB's DllUnregisterServer
//   asphost -f FILE            serves DocumentRoot; a file ending in ".asp" is
//                              a page, every other file is sent as it is
//
// Besides the host kit's common lines, FILE may hold "InstanceMetaPath PATH"
// for the listener declared last. A page holds one step per line ("#" starts
// a comment), run on one object:
//
//   create PROGID                  makes the object, then its OnStartPage
//   put PROPERTY [NAME] VALUE      OnTest, WriteHeaders (true/false),
//                                  ServletCode, CodeBase, VarValue NAME,
//                                  InitValue NAME
//   call ExecServlet NAME
//   tostring NAME                  writes ExecServletToString's result
//   write TEXT
//
// OnEndPage follows the last step. A failing step writes its HRESULT and the
// object's error information into the page and ends the page. The response
// is sent once the page has run, as ASP does with buffering on.
#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aspintrinsics.h"
#include "hostkit.h"
#include "iisvariables.h"
#include "platcom.h"
#include "scriptgate.h"

namespace {

using namespace pyxplat::com;
using scriptgate::ICAspToServlet;
using Pairs = std::vector<std::pair<std::string, std::string>>;

hostkit::Config g_config;
std::map<int, std::string> g_meta_paths;  // listener index -> INSTANCE_META_PATH

// Reference counting, QueryInterface over the object's own interface and the
// dispatch slots, which page steps do not use.
template <typename Interface>
class Object : public Interface {
public:
    explicit Object(const IID& own) : own_(own) {}
    virtual ~Object() = default;
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == own_) {
            *out = this;
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        std::uint32_t n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, std::uint32_t, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, OLECHAR**, std::uint32_t, std::uint32_t,
                          std::int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(std::int32_t, const IID&, std::uint32_t, std::uint16_t, DISPPARAMS*, VARIANT*,
                   void*, std::uint32_t*) override {
        return E_NOTIMPL;
    }

private:
    const IID& own_;
    std::atomic<std::uint32_t> refs_{1};
};

template <typename T>
T* add_ref(T* p) {
    p->AddRef();
    return p;
}

HRESULT give_text(const std::string& text, VARIANT* out) {
    out->vt = VT_BSTR;
    out->bstrVal = bstr_from(text);
    return out->bstrVal ? S_OK : E_OUTOFMEMORY;
}

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

class Dictionary final : public Object<asp::IRequestDictionary> {
public:
    explicit Dictionary(Pairs items)
        : Object(asp::IID_IRequestDictionary), items_(std::move(items)) {}
    HRESULT get_Item(VARIANT key, VARIANT* value) override {
        if (!value)
            return E_POINTER;
        VariantInit(value);
        if (key.vt != VT_BSTR)
            return E_INVALIDARG;
        std::string name = narrow(key.bstrVal);
        for (const auto& [n, v] : items_)
            if (same_name(n, name))
                return give_text(v, value);
        return S_OK;
    }
    HRESULT get_Count(std::int32_t* count) override {
        if (!count)
            return E_POINTER;
        *count = static_cast<std::int32_t>(items_.size());
        return S_OK;
    }
    HRESULT get_Key(VARIANT index, VARIANT* key) override {
        if (!key)
            return E_POINTER;
        VariantInit(key);
        if (index.vt != VT_I4 || index.lVal < 1 ||
            static_cast<size_t>(index.lVal) > items_.size())
            return E_INVALIDARG;
        return give_text(items_[static_cast<size_t>(index.lVal) - 1].first, key);
    }

private:
    Pairs items_;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "+" as a blank and %XX as its byte; a bad escape stays as it is.
std::string form_decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The fields in the order of their first appearance; a repeated field's
// values joined by ", ".
Pairs parse_form(const std::string& body) {
    Pairs out;
    size_t at = 0;
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        std::string part = body.substr(at, end == std::string::npos ? end : end - at);
        if (!part.empty()) {
            size_t eq = part.find('=');
            std::string key = form_decode(part.substr(0, eq));
            std::string value = eq == std::string::npos ? "" : form_decode(part.substr(eq + 1));
            bool joined = false;
            for (auto& [k, v] : out)
                if (same_name(k, key)) {
                    v += ", " + value;
                    joined = true;
                    break;
                }
            if (!joined)
                out.emplace_back(key, value);
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

class Request final : public Object<asp::IRequest> {
public:
    Request(Pairs variables, Pairs form)
        : Object(asp::IID_IRequest), variables_(std::move(variables)), form_(std::move(form)) {}
    HRESULT get_ServerVariables(asp::IRequestDictionary** out) override {
        if (!out)
            return E_POINTER;
        *out = new Dictionary(variables_);
        return S_OK;
    }
    HRESULT get_Form(asp::IRequestDictionary** out) override {
        if (!out)
            return E_POINTER;
        *out = new Dictionary(form_);
        return S_OK;
    }

private:
    Pairs variables_, form_;
};

class Response final : public Object<asp::IResponse> {
public:
    Response() : Object(asp::IID_IResponse) {}
    HRESULT Write(VARIANT text) override {
        BSTR b = nullptr;
        HRESULT hr = variant_to_bstr(text, &b);
        if (failed(hr))
            return hr;
        body += narrow(b);
        SysFreeString(b);
        return S_OK;
    }
    HRESULT AddHeader(BSTR name, BSTR value) override {
        if (!name)
            return E_INVALIDARG;
        headers.emplace_back(narrow(name), narrow(value));
        return S_OK;
    }
    HRESULT put_Status(BSTR status) override {
        std::string s = narrow(status);
        if (s.size() < 3 || !std::isdigit(static_cast<unsigned char>(s[0])) ||
            !std::isdigit(static_cast<unsigned char>(s[1])) ||
            !std::isdigit(static_cast<unsigned char>(s[2])) || (s.size() > 3 && s[3] != ' '))
            return E_INVALIDARG;
        code = std::atoi(s.substr(0, 3).c_str());
        reason = s.size() > 4 ? s.substr(4) : "";
        return S_OK;
    }
    HRESULT put_ContentType(BSTR type) override {
        content_type = narrow(type);
        return S_OK;
    }

    int code = 200;
    std::string reason = "OK";
    Pairs headers;
    std::string content_type = "text/html";
    std::string body;
};

class Server final : public Object<asp::IServer> {
public:
    explicit Server(const hostkit::Exchange& ex) : Object(asp::IID_IServer), ex_(ex) {}
    HRESULT MapPath(BSTR path, BSTR* out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::string file = ex_.translate(narrow(path));
        if (file.empty())
            return E_FAIL;
        *out = bstr_from(file);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT URLEncode(BSTR text, BSTR* out) override {
        if (!out)
            return E_POINTER;
        std::string in = narrow(text), coded;
        char hex[4];
        for (unsigned char c : in) {
            if (std::isalnum(c)) {
                coded += static_cast<char>(c);
            } else if (c == ' ') {
                coded += '+';
            } else {
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                coded += hex;
            }
        }
        *out = bstr_from(coded);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    const hostkit::Exchange& ex_;
};

class Context final : public Object<asp::IScriptingContext> {
public:
    Context(Request* request, Response* response, Server* server)
        : Object(asp::IID_IScriptingContext),
          request_(request),
          response_(response),
          server_(server) {}
    HRESULT get_Request(asp::IRequest** out) override {
        return out ? (*out = add_ref(request_), S_OK) : E_POINTER;
    }
    HRESULT get_Response(asp::IResponse** out) override {
        return out ? (*out = add_ref(response_), S_OK) : E_POINTER;
    }
    HRESULT get_Server(asp::IServer** out) override {
        return out ? (*out = add_ref(server_), S_OK) : E_POINTER;
    }

private:
    Request* request_;
    Response* response_;
    Server* server_;
};

// ---- Pages --------------------------------------------------------------

std::string first_word(std::string* rest) {
    size_t a = rest->find_first_not_of(" \t");
    if (a == std::string::npos) {
        rest->clear();
        return "";
    }
    size_t b = rest->find_first_of(" \t", a);
    std::string word = rest->substr(a, b == std::string::npos ? b : b - a);
    size_t c = b == std::string::npos ? b : rest->find_first_not_of(" \t", b);
    *rest = c == std::string::npos ? "" : rest->substr(c);
    return word;
}

HRESULT put_property(ICAspToServlet* o, const std::string& property, std::string rest) {
    auto flag = [](const std::string& v) {
        return v == "true" || v == "True" || v == "1" ? VARIANT_TRUE : VARIANT_FALSE;
    };
    if (property == "OnTest")
        return o->put_OnTest(flag(rest));
    if (property == "WriteHeaders")
        return o->put_WriteHeaders(flag(rest));
    BSTR name = nullptr;
    if (property == "VarValue" || property == "InitValue")
        name = bstr_from(first_word(&rest));
    BSTR value = bstr_from(rest);
    HRESULT hr = E_INVALIDARG;
    if (property == "ServletCode")
        hr = o->put_ServletCode(value);
    else if (property == "CodeBase")
        hr = o->put_CodeBase(value);
    else if (property == "VarValue")
        hr = o->put_VarValue(name, value);
    else if (property == "InitValue")
        hr = o->put_InitValue(name, value);
    SysFreeString(name);
    SysFreeString(value);
    return hr;
}

// One step of a page; a failure ends the page.
HRESULT run_step(const std::string& verb, std::string rest, ICAspToServlet** object,
                 Context* context, Response* response) {
    ICAspToServlet* o = *object;
    if (verb == "write") {
        response->body += rest;
        return S_OK;
    }
    if (verb == "create") {
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(rest.c_str(), &clsid);
        if (succeeded(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                  scriptgate::IID_ICAspToServlet, reinterpret_cast<void**>(object));
        if (succeeded(hr))
            hr = (*object)->OnStartPage(static_cast<asp::IScriptingContext*>(context));
        return hr;
    }
    if (!o)
        return E_POINTER;
    if (verb == "put") {
        std::string property = first_word(&rest);
        return put_property(o, property, rest);
    }
    if (verb == "call" || verb == "tostring") {
        if (verb == "call" && first_word(&rest) != "ExecServlet")
            return E_INVALIDARG;
        BSTR name = bstr_from(rest);
        HRESULT hr;
        if (verb == "call") {
            hr = o->ExecServlet(name);
        } else {
            BSTR out = nullptr;
            hr = o->ExecServletToString(name, &out);
            response->body += narrow(out);
            SysFreeString(out);
        }
        SysFreeString(name);
        return hr;
    }
    return E_INVALIDARG;
}

std::string error_line(const std::string& verb, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
    std::string text = "[" + verb + " failed: " + code;
    ErrorInfo info;
    if (get_error_info(&info)) {
        std::string d = info.description;
        while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
        text += " " + d + " (" + info.source + ")";
    }
    return text + "]";
}

void run_page(hostkit::Exchange& ex, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        ex.respond(404, hostkit::reason_of(404), "");
        return;
    }
    // The body, for the form.
    std::string posted;
    char chunk[8192];
    for (int n; (n = ex.read_body(chunk, sizeof chunk)) > 0;) posted.append(chunk, n);
    int index = 0;
    for (const auto& l : g_config.listeners) {
        if (ex.listener == &l)
            break;
        ++index;
    }
    iisvars::RequestView view;
    view.ex = &ex;
    view.config = &g_config;
    view.url = ex.uri;
    view.method = ex.method;
    view.headers = &ex.headers;
    view.user = ex.basic_user();
    view.auth_type = view.user.empty() ? "" : "Basic";
    const std::string* type = ex.header("Content-Type");
    view.content_type = type ? *type : "";
    view.content_length = ex.content_length > 0 ? ex.content_length : 0;
    auto meta = g_meta_paths.find(index);
    view.meta_path = meta == g_meta_paths.end() ? nullptr : &meta->second;
    view.software = "asphost";
    Pairs form;
    if (ex.method == "POST" &&
        strncasecmp(view.content_type.c_str(), "application/x-www-form-urlencoded", 33) == 0)
        form = parse_form(posted);

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto* request = new Request(iisvars::all_variables(view), form);
    auto* response = new Response;
    auto* server = new Server(ex);
    auto* context = new Context(request, response, server);
    ICAspToServlet* object = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string rest = line;
        std::string verb = first_word(&rest);
        if (verb.empty() || verb[0] == '#')
            continue;
        HRESULT hr = run_step(verb, rest, &object, context, response);
        if (failed(hr)) {
            response->body += error_line(verb, hr);
            std::fprintf(stderr, "asphost: %s: %s\n", file.c_str(),
                         error_line(verb, hr).c_str());
            break;
        }
    }
    if (object) {
        object->OnEndPage();
        object->Release();
    }
    CoUninitialize();

    ex.status = response->code;
    ex.reason = response->reason;
    // The page's length is the host's to tell.
    for (const auto& h : response->headers)
        if (!same_name(h.first, "Content-Length"))
            ex.out_headers.push_back(h);
    ex.out_headers.emplace_back("Content-Type", response->content_type);
    ex.out_headers.emplace_back("Content-Length", std::to_string(response->body.size()));
    if (ex.start_response() && !response->body.empty() && ex.method != "HEAD")
        ex.write(response->body.data(), static_cast<int>(response->body.size()));
    context->Release();
    server->Release();
    response->Release();
    request->Release();
}

void serve_request(hostkit::Exchange& ex) {
    std::string file = ex.translate(ex.path);
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".asp") == 0)
        run_page(ex, file);
    else
        ex.serve_static();
}

bool configure() {
    int listener = -1;
    for (const hostkit::Line& line : g_config.lines) {
        if (line.directive == "Listen" || line.directive == "Secure")
            ++listener;
        if (line.directive == "InstanceMetaPath" && !line.words.empty())
            g_meta_paths[listener < 0 ? 0 : listener] = line.words[0];
    }
    return true;
}

// As regsvr32 does: the library's own registration entry.
int registration(const char* entry, const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "asphost: cannot load %s: %s\n", library, dlerror());
        return 1;
    }
    auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
    if (!fn) {
        std::fprintf(stderr, "asphost: %s has no %s\n", library, entry);
        return 1;
    }
    HRESULT hr = fn();
    std::printf("asphost: %s in %s: %08X\n", entry, library, static_cast<unsigned>(hr));
    return succeeded(hr) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--register") == 0)
        return registration("DllRegisterServer", argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--unregister") == 0)
        return registration("DllUnregisterServer", argv[2]);
    if (int rc = hostkit::config_from_args("asphost", argc, argv, &g_config))
        return rc;
    return hostkit::serve(
        g_config, [](hostkit::Exchange& ex) { serve_request(ex); }, [] {}, configure);
}
