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
#include "aspobjects.h"
#include "hostkit.h"
#include "iisvariables.h"
#include "platcom.h"
#include "scriptgate.h"

namespace {

using namespace pyxplat::com;
using scriptgate::ICAspToServlet;
using aspobj::Context;
using aspobj::Pairs;
using aspobj::Request;
using aspobj::Response;
using aspobj::Server;

hostkit::Config g_config;
std::map<int, std::string> g_meta_paths;  // listener index -> INSTANCE_META_PATH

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
        form = aspobj::parse_form(posted);

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto* request = new Request(iisvars::all_variables(view), form);
    auto* response = new Response;
    auto* server = new Server([&ex](const std::string& path) { return ex.translate(path); });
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
        if (strcasecmp(h.first.c_str(), "Content-Length") != 0)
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
