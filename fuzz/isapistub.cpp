// What clients and the IIS configuration bring to the IIS plug-in: ALL_HTTP
// texts into header lists, a URL and its query through the unescaping of the
// rewrite, and server bindings, MimeMap and Virtual Roots data into maps; and
// to the ASP gateway: a posted form's collection into the body it hands on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "aspgate.h"
#include "aspobjects.h"
#include "iisparse.h"
#include "qvladapt.h"

namespace {

void ignore(qvl_logger*, int, const char*) {}
qvl_logger g_sink = {1, nullptr, 15, nullptr, ignore};

void all_http(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    std::vector<const char*> names, values;
    int n = iis_parse_all_http(buffer.data(), &names, &values);
    volatile size_t total = 0;
    for (int i = 0; i < n; ++i) total = total + std::strlen(names[i]) + std::strlen(values[i]);
}

// The path in the filter's 2084-byte buffer, unescaped, then its query.
void rewrite(const std::string& url) {
    char path[2084] = {0};
    std::memcpy(path, url.data(), url.size() < sizeof path - 1 ? url.size() : sizeof path - 1);
    std::string query;
    if (char* q = std::strchr(path, '?')) {
        query = q;
        *q = '\0';
    }
    if (path[0] && std::strchr(path, '%'))
        unescape_url(path, sizeof path, &g_sink);
    std::string old = std::string(path) + query;
    if (old.size() >= sizeof path)
        old.resize(sizeof path - 1);
}

void maps(const std::string& text) {
    std::map<std::string, std::string> urls, mimes;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        size_t eq = line.find('=');
        iis_add_virtual_root(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1),
                             &urls);
        iis_add_mime_name(line, &mimes);
        iis_add_mime_string(line, &mimes);
        volatile int port = iis_binding_port(line);
        (void)port;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
}

// The form as a page's request brings it (each line a field), its fields also
// as header variables; the body has one encoded key=value per field.
void form(const std::string& text) {
    using namespace pyxplat::com;
    std::string posted = text;
    for (char& c : posted)
        if (c == '\n')
            c = '&';
    aspobj::Pairs fields = aspobj::parse_form(posted);
    aspobj::Pairs variables = {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "1"}};
    for (const auto& [k, v] : fields) variables.emplace_back("HTTP_" + k, v);
    auto* request = new aspobj::Request(variables, fields);
    auto* response = new aspobj::Response;
    auto* server = new aspobj::Server([](const std::string& path) { return "/root" + path; });
    auto* context = new aspobj::Context(request, response, server);
    auto* gate = new scriptgate::CAspToServlet;
    gate->OnStartPage(static_cast<asp::IScriptingContext*>(context));
    BSTR name = bstr_from("s");
    gate->ExecServlet(name);  // no router: the stub and the body are built, then it fails
    SysFreeString(name);
    get_error_info(nullptr);
    std::string body;
    char chunk[512];
    int n = 0;
    while (gate->read_body(chunk, sizeof chunk, &n) == QVL_SUCCESS && n > 0)
        body.append(chunk, static_cast<size_t>(n));
    size_t parts = body.empty() && fields.empty() ? 0 : 1;
    for (char c : body) parts += c == '&';
    if (!fields.empty() && parts != fields.size())
        __builtin_trap();  // a key or a value escaped its encoding
    gate->OnEndPage();
    gate->Release();
    context->Release();
    server->Release();
    response->Release();
    request->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    all_http(text);
    rewrite(text);
    maps(text);
    form(text);
    return 0;
}
