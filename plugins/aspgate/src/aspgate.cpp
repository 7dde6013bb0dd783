// CAspToServlet and its service adapter, and the set-up that the first
// class-object request runs for the process.
#include "aspgate.h"

#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

#include "qvlprops.h"

namespace scriptgate {

using namespace pyxplat::com;

std::atomic<long> g_module_locks{0};

namespace {

PluginLogger* const L = &g_plugin_logger;
constexpr int kSetupLevels = QVL_LOG_ERROR | QVL_LOG_INFORM | QVL_LOG_TRACE;
constexpr int kRequestPool = 8192;

// The init data outlives the router object that points to it: the holder,
// defined after it, is destroyed (and the router with it) first.
se_init_data g_init{};
IISHostEntry* g_hosts = nullptr;
int g_host_count = 0;
int g_engine_type = 0;
int g_security = 1;
RouterLibrary g_router;
std::mutex g_setup_lock;
bool g_setup_done = false;

// Every member's failure: the text of the HRESULT, our ProgID, our interface.
template <typename Body>
HRESULT guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        set_error_info({message_text(E_OUTOFMEMORY), kProgId, IID_ICAspToServlet});
        return E_OUTOFMEMORY;
    } catch (...) {
        set_error_info({message_text(E_UNEXPECTED), kProgId, IID_ICAspToServlet});
        return E_UNEXPECTED;
    }
}

// The executable's file name: "mtx.exe" for the transaction server's host.
std::string process_name() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    std::string p(path, static_cast<size_t>(n));
    size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool same(const std::u16string& a, BSTR b) {
    std::uint32_t n = SysStringLen(b);
    return a.size() == n && std::char_traits<char16_t>::compare(a.data(), b, n) == 0;
}

BSTR copy_of(const std::u16string& text) {
    return SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

std::u16string wide_of(BSTR b) {
    return std::u16string(b ? b : u"", SysStringLen(b));
}

// A decimal number; 0 when the text is not one.
int number_of(const std::string& text) {
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || v > INT_MAX / 10)
            return 0;
        v = v * 10 + (c - '0');
    }
    return v > INT_MAX ? 0 : static_cast<int>(v);
}

VARIANT text_variant(BSTR text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}

}  // namespace

// ---- Set-up -------------------------------------------------------------

void run_setup_once() {
    std::lock_guard<std::mutex> g(g_setup_lock);
    if (g_setup_done)
        return;
    int rc = CIISUtils::do_plugin_init(&g_router, &g_init, L, &g_hosts, &g_host_count,
                                       &g_engine_type, &g_security, nullptr, 0);
    plugin_log(L, kSetupLevels, "StartClassGlobals() return %d\n", rc);
    if (rc == 1) {
        g_setup_done = true;
    } else {
        free_init_data(&g_init);
        free_host_table(&g_hosts, &g_host_count);
    }
}

// ---- CAspToServlet: COM plumbing -----------------------------------------

CAspToServlet::CAspToServlet() {
    ++g_module_locks;
}

CAspToServlet::~CAspToServlet() {
    release_intrinsics();
    --g_module_locks;
}

HRESULT CAspToServlet::QueryInterface(const IID& iid, void** out) {
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ICAspToServlet) {
        *out = static_cast<ICAspToServlet*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
        *out = static_cast<ISupportErrorInfo*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

std::uint32_t CAspToServlet::AddRef() {
    return ++refs_;
}

std::uint32_t CAspToServlet::Release() {
    std::uint32_t n = --refs_;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CAspToServlet::GetTypeInfoCount(std::uint32_t* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CAspToServlet::GetTypeInfo(std::uint32_t, std::uint32_t, void** info) {
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CAspToServlet::GetIDsOfNames(const IID&, OLECHAR**, std::uint32_t, std::uint32_t,
                                     std::int32_t*) {
    return E_NOTIMPL;
}

HRESULT CAspToServlet::Invoke(std::int32_t, const IID&, std::uint32_t, std::uint16_t,
                              DISPPARAMS*, VARIANT*, void*, std::uint32_t*) {
    return E_NOTIMPL;
}

HRESULT CAspToServlet::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_ICAspToServlet ? S_OK : S_FALSE;
}

HRESULT CAspToServlet::fail(HRESULT hr) {
    set_error_info({message_text(hr), kProgId, IID_ICAspToServlet});
    return hr;
}

void CAspToServlet::release_intrinsics() {
    IUnknown* held[] = {variables_, server_, response_, request_};
    for (IUnknown* p : held)
        if (p)
            p->Release();
    variables_ = nullptr;
    server_ = nullptr;
    response_ = nullptr;
    request_ = nullptr;
}

// ---- The page -------------------------------------------------------------

HRESULT CAspToServlet::OnStartPage(IUnknown* piUnk) {
    return guarded([&]() -> HRESULT {
        if (!piUnk)
            return fail(E_POINTER);
        asp::IScriptingContext* context = nullptr;
        HRESULT hr =
            piUnk->QueryInterface(asp::IID_IScriptingContext, reinterpret_cast<void**>(&context));
        if (failed(hr))
            return fail(hr);
        release_intrinsics();
        hr = context->get_Request(&request_);
        if (succeeded(hr))
            hr = context->get_Response(&response_);
        if (succeeded(hr))
            hr = context->get_Server(&server_);
        if (succeeded(hr))
            hr = request_->get_ServerVariables(&variables_);
        context->Release();
        if (failed(hr)) {
            release_intrinsics();
            return fail(hr);
        }
        page_started_ = true;
        return S_OK;
    });
}

HRESULT CAspToServlet::OnEndPage() {
    page_started_ = false;
    release_intrinsics();
    return S_OK;
}

void CAspToServlet::write_page(const std::string& text) {
    if (to_string_) {
        to_string_buffer_ += text;
        return;
    }
    if (!response_)
        return;
    BSTR b = bstr_from(text);
    if (!b)
        return;
    response_->Write(text_variant(b));
    SysFreeString(b);
}

int CAspToServlet::read_body(char* buffer, int size, int* count) {
    if (!has_body_ || body_pos_ >= body_.size())
        return QVL_EOF;
    size_t n = body_.size() - body_pos_;
    if (size < 0)
        size = 0;
    if (n > static_cast<size_t>(size))
        n = static_cast<size_t>(size);
    std::memcpy(buffer, body_.data() + body_pos_, n);
    body_pos_ += n;
    *count = static_cast<int>(n);
    return QVL_SUCCESS;
}

// ---- ExecServlet --------------------------------------------------------------

HRESULT CAspToServlet::ExecServlet(BSTR servletName) {
    return guarded([&]() -> HRESULT {
        if (!servletName)
            return fail(E_POINTER);
        if (!request_ || !response_ || !server_ || !variables_)
            return fail(E_NOINTERFACE);
        std::string process = process_name();
        plugin_log(L, QVL_LOG_TRACE | QVL_LOG_INFORM, "We are in \"%s\" process\n",
                   process.c_str());
        int engine_type = g_engine_type;
        if (process == "mtx.exe" && engine_type != 2) {
            std::string value = std::to_string(engine_type);
            plugin_log(L, kAllLevels,
                       "Error in the engine type:\niis in the \"%s\" process and propery is "
                       "\"%s\"\n",
                       process.c_str(), value.c_str());
            return fail(E_ABORT);
        }
        std::string name = narrow(servletName);
        if (test_)
            write_page("<br>Executing servlet: " + name + "<br>");

        std::deque<std::string> texts;
        auto lists = [&](const Pairs& list, std::vector<const char*>* names,
                         std::vector<const char*>* values) {
            for (const auto& [n, v] : list) {
                texts.push_back(narrow(n.data(), n.size()));
                names->push_back(texts.back().c_str());
                texts.push_back(narrow(v.data(), v.size()));
                values->push_back(texts.back().c_str());
                if (test_)
                    write_page("<br> parameter :  " + texts[texts.size() - 2] + " = " +
                               texts.back());
            }
            if (test_)
                write_page("<br>");
        };
        std::vector<const char*> init_names, init_values, extra_names, extra_values;
        qvl_servlet_data servlet{};
        servlet.version = g_init.version;
        servlet.servlet_name = name.c_str();
        servlet.servlet_code = has_code_ ? servlet_code_.c_str() : nullptr;
        servlet.code_base = has_base_ ? code_base_.c_str() : nullptr;
        lists(init_values_, &init_names, &init_values);
        lists(var_values_, &extra_names, &extra_values);
        servlet.init_names = init_names.empty() ? nullptr : init_names.data();
        servlet.init_values = init_values.empty() ? nullptr : init_values.data();
        servlet.init_count = static_cast<int>(init_names.size());
        servlet.extra_names = extra_names.empty() ? nullptr : extra_names.data();
        servlet.extra_values = extra_values.empty() ? nullptr : extra_values.data();
        servlet.extra_count = static_cast<int>(extra_names.size());

        if (!stub_built_ && failed(build_stub())) {
            write_page("<br>init_service_stub faild<br>");
            return fail(E_FAIL);
        }
        alignas(8) char pool[kRequestPool];
        AspServiceRequest request(&stub_, this, pool, sizeof pool);
        if (test_)
            write_page("<br>Executing servlet");
        qvl_obj* router = g_router.router;
        int rc = router ? router->qvl_run_servlet(router, &stub_, &servlet) : QVL_NOT_INITIALISED;
        if (rc == QVL_SUCCESS) {
            if (test_)
                write_page("was succesfully finished<br>");
            return S_OK;
        }
        if (test_)
            write_page("return error<br>");
        return fail(E_FAIL);
    });
}

HRESULT CAspToServlet::ExecServletToString(BSTR servletName, BSTR* out) {
    return guarded([&]() -> HRESULT {
        if (!servletName || !out)
            return fail(E_POINTER);
        *out = nullptr;
        if (test_)
            write_page("<br>Executing servlet to string ...<br>");
        to_string_ = true;
        HRESULT hr = ExecServlet(servletName);
        to_string_ = false;
        if (succeeded(hr) && !to_string_buffer_.empty()) {
            *out = bstr_from(to_string_buffer_);
            if (!*out)
                hr = fail(E_OUTOFMEMORY);
        }
        std::string().swap(to_string_buffer_);
        return hr;
    });
}

// ---- The stub -----------------------------------------------------------------

// A server variable as text: found false when the collection has none.
HRESULT CAspToServlet::read_variable(const char* name, bool* found, std::string* value) {
    *found = false;
    BSTR key = bstr_from(name);
    if (!key)
        return E_OUTOFMEMORY;
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = variables_->get_Item(text_variant(key), &v);
    SysFreeString(key);
    if (failed(hr) || v.vt == VT_EMPTY) {
        VariantClear(&v);
        return S_OK;
    }
    BSTR text = nullptr;
    hr = variant_to_bstr(v, &text);
    VariantClear(&v);
    if (failed(hr))
        return E_OUTOFMEMORY;
    *value = narrow(text);
    SysFreeString(text);
    *found = true;
    return S_OK;
}

HRESULT CAspToServlet::build_stub() {
    stub_ = qvl_request_stub{};
    texts_.clear();
    auto keep = [&](const std::string& t) {
        texts_.push_back(t);
        return texts_.back().c_str();
    };
    HRESULT hr = S_OK;
    // A text field: its default when unread, null (or the empty default) when empty.
    auto text = [&](const char* var, const char* def, const char** field) {
        if (failed(hr))
            return;
        bool found = false;
        std::string v;
        hr = read_variable(var, &found, &v);
        if (!found)
            *field = def ? keep(def) : nullptr;
        else if (v.empty())
            *field = def ? keep("") : nullptr;
        else
            *field = keep(v);
    };
    auto number = [&](const char* var, int def, int* field) {
        if (failed(hr))
            return;
        bool found = false;
        std::string v;
        hr = read_variable(var, &found, &v);
        *field = found && !v.empty() ? number_of(v) : def;
    };
    stub_.version = 1;
    bool found = false;
    std::string meta;
    hr = read_variable("INSTANCE_META_PATH", &found, &meta);
    for (int i = 0; found && i < g_host_count; ++i)
        if (g_hosts[i].name && meta == g_hosts[i].name) {
            stub_.host_id = g_hosts[i].id;
            break;
        }
    text("REQUEST_METHOD", "GET", &stub_.method);
    text("SERVER_PROTOCOL", "HTTP/1.0", &stub_.protocol);
    text("URL", nullptr, &stub_.req_uri);
    text("REMOTE_ADDR", nullptr, &stub_.remote_addr);
    text("REMOTE_HOST", nullptr, &stub_.remote_host);
    text("AUTH_TYPE", nullptr, &stub_.auth_type);
    text("QUERY_STRING", nullptr, &stub_.query_string);
    text("SERVER_NAME", nullptr, &stub_.server_name);
    number("SERVER_PORT", 80, &stub_.server_port);
    number("CONTENT_LENGTH", 0, &stub_.content_length);
    text("CONTENT_TYPE", nullptr, &stub_.content_type);
    int secure = 0;
    number("SERVER_PORT_SECURE", 0, &secure);
    stub_.is_ssl = secure != 0 ? 1 : 0;
    stub_.scheme = secure != 0 ? "https" : "http";
    if (stub_.auth_type)
        text("REMOTE_USER", nullptr, &stub_.remote_user);
    if (failed(hr))
        return E_OUTOFMEMORY;
    hr = build_headers();
    if (failed(hr)) {
        if (test_)
            write_page("<br> create_headers faild<br>");
        return hr;
    }
    if (stub_.content_length != 0 && stub_.method && std::strcmp(stub_.method, "POST") == 0) {
        hr = build_form_body();
        if (failed(hr))
            return hr;
    }
    stub_built_ = true;
    return S_OK;
}

// Every HTTP_ variable, in the collection's order, as a header.
HRESULT CAspToServlet::build_headers() {
    header_texts_.clear();
    header_names_.clear();
    header_values_.clear();
    std::int32_t count = 0;
    HRESULT hr = variables_->get_Count(&count);
    if (failed(hr))
        return hr;
    std::vector<std::pair<std::string, std::string>> found;
    for (std::int32_t i = 1; i <= count; ++i) {
        VARIANT index, key;
        VariantInit(&index);
        VariantInit(&key);
        index.vt = VT_I4;
        index.lVal = i;
        hr = variables_->get_Key(index, &key);
        if (failed(hr))
            return hr;
        BSTR name_text = nullptr;
        hr = variant_to_bstr(key, &name_text);
        VariantClear(&key);
        if (failed(hr))
            return hr;
        std::string name = narrow(name_text);
        SysFreeString(name_text);
        if (name.compare(0, 5, "HTTP_") != 0)
            continue;
        bool present = false;
        std::string value;
        hr = read_variable(name.c_str(), &present, &value);
        if (failed(hr))
            return hr;
        std::string header = name.substr(5);
        for (char& c : header)
            c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        found.emplace_back(header, value);
    }
    for (const auto& [n, v] : found) {
        header_texts_.push_back(n);
        header_texts_.push_back(v);
    }
    for (size_t i = 0; i < header_texts_.size(); i += 2) {
        header_names_.push_back(header_texts_[i].c_str());
        header_values_.push_back(header_texts_[i + 1].c_str());
    }
    stub_.num_headers = static_cast<int>(header_names_.size());
    stub_.header_names = header_names_.empty() ? nullptr : header_names_.data();
    stub_.header_values = header_values_.empty() ? nullptr : header_values_.data();
    return S_OK;
}

// The posted form again as key=value pairs, each side URL-encoded. The
// value is taken under the key as posted: under its encoded form a key that
// needs encoding would lose its value.
HRESULT CAspToServlet::build_form_body() {
    asp::IRequestDictionary* form = nullptr;
    HRESULT hr = request_->get_Form(&form);
    if (failed(hr))
        return hr;
    std::int32_t count = 0;
    hr = form->get_Count(&count);
    std::string body;
    auto encoded = [&](BSTR text, std::string* out) {
        BSTR coded = nullptr;
        HRESULT e = server_->URLEncode(text, &coded);
        if (succeeded(e))
            *out = narrow(coded);
        SysFreeString(coded);
        return e;
    };
    for (std::int32_t i = 1; succeeded(hr) && i <= count; ++i) {
        VARIANT index, key, value;
        VariantInit(&index);
        VariantInit(&key);
        VariantInit(&value);
        index.vt = VT_I4;
        index.lVal = i;
        BSTR key_text = nullptr, value_text = nullptr;
        hr = form->get_Key(index, &key);
        if (succeeded(hr))
            hr = variant_to_bstr(key, &key_text);
        if (succeeded(hr))
            hr = form->get_Item(text_variant(key_text), &value);
        if (succeeded(hr))
            hr = variant_to_bstr(value, &value_text);
        std::string k, v;
        if (succeeded(hr))
            hr = encoded(key_text, &k);
        if (succeeded(hr) && SysStringLen(value_text) > 0)
            hr = encoded(value_text, &v);
        if (succeeded(hr))
            body += k + "=" + v + "&";
        SysFreeString(key_text);
        SysFreeString(value_text);
        VariantClear(&key);
        VariantClear(&value);
    }
    form->Release();
    if (failed(hr))
        return hr;
    if (!body.empty())
        body.pop_back();
    body_ = body;
    body_pos_ = 0;
    has_body_ = true;
    return S_OK;
}

// ---- Properties -------------------------------------------------------------------

HRESULT CAspToServlet::get_OnTest(VARIANT_BOOL* pVal) {
    if (!pVal)
        return fail(E_POINTER);
    *pVal = test_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CAspToServlet::put_OnTest(VARIANT_BOOL newVal) {
    test_ = newVal != VARIANT_FALSE;
    return S_OK;
}

HRESULT CAspToServlet::get_WriteHeaders(VARIANT_BOOL* pVal) {
    if (!pVal)
        return fail(E_POINTER);
    *pVal = write_headers_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CAspToServlet::put_WriteHeaders(VARIANT_BOOL newVal) {
    write_headers_ = newVal != VARIANT_FALSE;
    return S_OK;
}

HRESULT CAspToServlet::get_ServletCode(BSTR* pVal) {
    return guarded([&]() -> HRESULT {
        if (!pVal)
            return fail(E_POINTER);
        if (test_)
            write_page("<br>Getting servlet code <br>servlet code = " + servlet_code_ + "<br>");
        *pVal = has_code_ ? bstr_from(servlet_code_) : nullptr;
        return has_code_ && !*pVal ? fail(E_OUTOFMEMORY) : S_OK;
    });
}

HRESULT CAspToServlet::put_ServletCode(BSTR newVal) {
    return guarded([&]() -> HRESULT {
        servlet_code_ = narrow(newVal);
        has_code_ = true;
        if (test_)
            write_page("<br>Putting servlet code<br>new code = " + servlet_code_ + "<br>");
        return S_OK;
    });
}

HRESULT CAspToServlet::get_CodeBase(BSTR* pVal) {
    return guarded([&]() -> HRESULT {
        if (!pVal)
            return fail(E_POINTER);
        if (test_)
            write_page("<br>Getting code base <br>code base = " + code_base_ + "<br>");
        *pVal = has_base_ ? bstr_from(code_base_) : nullptr;
        return has_base_ && !*pVal ? fail(E_OUTOFMEMORY) : S_OK;
    });
}

HRESULT CAspToServlet::put_CodeBase(BSTR newVal) {
    return guarded([&]() -> HRESULT {
        code_base_ = narrow(newVal);
        has_base_ = true;
        if (test_)
            write_page("<br>Putting value for codeBase<br>new base = " + code_base_ + "<br>");
        return S_OK;
    });
}

HRESULT CAspToServlet::get_pair(const Pairs& list, BSTR name, BSTR* out) {
    return guarded([&]() -> HRESULT {
        if (!name || !out)
            return fail(E_POINTER);
        *out = nullptr;
        const std::u16string* value = nullptr;
        for (const auto& [n, v] : list)
            if (same(n, name)) {
                value = &v;
                break;
            }
        if (value && !(*out = copy_of(*value)))
            return fail(E_OUTOFMEMORY);
        if (test_)
            write_page("<br>Getting value for :" + narrow(name) + "=" +
                       (value ? narrow(value->data(), value->size()) : std::string()) + "<br>");
        return S_OK;
    });
}

HRESULT CAspToServlet::put_pair(Pairs* list, BSTR name, BSTR value) {
    return guarded([&]() -> HRESULT {
        if (!name || !value)
            return fail(E_POINTER);
        if (test_)
            write_page("<br>Putting value for :" + narrow(name) + "=");
        std::u16string* stored = nullptr;
        for (auto& [n, v] : *list)
            if (same(n, name)) {
                v = wide_of(value);
                stored = &v;
                break;
            }
        if (!stored) {
            list->emplace_back(wide_of(name), wide_of(value));
            stored = &list->back().second;
        }
        if (test_)
            write_page(narrow(stored->data(), stored->size()) + "<br>");
        return S_OK;
    });
}

HRESULT CAspToServlet::get_VarValue(BSTR propName, BSTR* pVal) {
    return get_pair(var_values_, propName, pVal);
}

HRESULT CAspToServlet::put_VarValue(BSTR propName, BSTR newVal) {
    return put_pair(&var_values_, propName, newVal);
}

HRESULT CAspToServlet::get_InitValue(BSTR initParamName, BSTR* pVal) {
    return get_pair(init_values_, initParamName, pVal);
}

HRESULT CAspToServlet::put_InitValue(BSTR initParamName, BSTR newVal) {
    return put_pair(&init_values_, initParamName, newVal);
}

// ---- AspServiceRequest ---------------------------------------------------------

AspServiceRequest::AspServiceRequest(qvl_request_stub* stub, CAspToServlet* gate,
                                     char* pool_buffer, int pool_size)
    : ServiceRequest(stub), gate_(gate) {
    pool_init(&pool_, pool_buffer, pool_size);
}

AspServiceRequest::~AspServiceRequest() {
    pool_destroy(&pool_);
}

int AspServiceRequest::read(char* buffer, int size, int* count) {
    if (!gate_)
        return QVL_NOT_INITIALISED;
    if (!buffer || !count)
        return QVL_INVALID_INPUT;
    *count = 0;
    return gate_->read_body(buffer, size, count);
}

int AspServiceRequest::alias_translation(const char* path, char* buffer, int size) {
    if (!gate_)
        return QVL_NOT_INITIALISED;
    if (!path || !buffer || std::strstr(path, ".."))
        return QVL_INVALID_INPUT;
    BSTR virtual_path = bstr_from(path);
    BSTR mapped = nullptr;
    HRESULT hr = virtual_path ? gate_->server()->MapPath(virtual_path, &mapped) : E_OUTOFMEMORY;
    SysFreeString(virtual_path);
    if (failed(hr) || !mapped) {
        SysFreeString(mapped);
        return QVL_FAILURE;
    }
    std::string text = narrow(mapped);
    SysFreeString(mapped);
    if (size < static_cast<int>(text.size()) + 1)
        return QVL_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return QVL_SUCCESS;
}

int AspServiceRequest::mime_translation(const char*, char*, int) {
    return gate_ ? QVL_NOT_SUPPORTED : QVL_NOT_INITIALISED;
}

int AspServiceRequest::write(const char* buffer, int length, int* count) {
    if (!gate_)
        return QVL_NOT_INITIALISED;
    if (!buffer || !count)
        return QVL_INVALID_INPUT;
    std::string text(buffer, static_cast<size_t>(length > 0 ? length : 0));
    *count = length;
    if (gate_->test_mode())
        gate_->write_page("<br> Writing " + text + "<br>");
    gate_->write_page(text);
    return QVL_SUCCESS;
}

int AspServiceRequest::prepare_for_write(int status, const char* reason, const char** names,
                                         const char** values, int count) {
    if (!gate_)
        return QVL_NOT_INITIALISED;
    if (!reason || !names || !values || status >= 1000)
        return QVL_INVALID_INPUT;
    if (gate_->headers_set())
        return QVL_PROTOCOL_VIOLATION;
    gate_->mark_headers_set();
    char line[32];
    std::snprintf(line, sizeof line, "%d ", status);
    BSTR text = bstr_from(line + std::string(reason));
    HRESULT hr = text ? gate_->response()->put_Status(text) : E_OUTOFMEMORY;
    SysFreeString(text);
    if (failed(hr))
        return QVL_NO_MEMORY;
    for (int i = 0; i < count; ++i)
        add_header(names[i], values[i]);
    return QVL_SUCCESS;
}

// Headers pass only while WriteHeaders is on; the content type goes to its
// own property.
int AspServiceRequest::add_header(const char* name, const char* value) {
    if (!gate_->write_headers())
        return QVL_PROTOCOL_VIOLATION;
    if (!name || !value)
        return QVL_SUCCESS;
    if (gate_->test_mode())
        gate_->write_page(std::string("<br>Add header: ") + name + "=" + value + "<br>");
    BSTR v = bstr_from(value);
    HRESULT hr = E_OUTOFMEMORY;
    if (strcasecmp(name, "content-type") == 0) {
        if (v)
            hr = gate_->response()->put_ContentType(v);
    } else {
        BSTR n = bstr_from(name);
        if (n && v)
            hr = gate_->response()->AddHeader(n, v);
        SysFreeString(n);
    }
    SysFreeString(v);
    return succeeded(hr) ? QVL_SUCCESS : QVL_FAILURE;
}

int AspServiceRequest::send_error(int status, const char* reason, const char* message) {
    if (!gate_)
        return QVL_NOT_INITIALISED;
    if (!reason)
        return QVL_INVALID_INPUT;
    std::string length = message ? std::to_string(std::strlen(message)) : "0";
    const char* names[] = {"Content-Type", "Content-Length"};
    const char* values[] = {"text/html", length.c_str()};
    int rc = prepare_for_write(status, reason, names, values, 2);
    int written = 0;
    int wrc = write(message ? message : "", message ? static_cast<int>(std::strlen(message)) : 0,
                    &written);
    return rc != QVL_SUCCESS ? rc : wrc;
}

const char* AspServiceRequest::get_doc_root() {
    return nullptr;
}

void* AspServiceRequest::malloc(int size) {
    if (!gate_ || size <= 0)
        return nullptr;
    return pool_alloc(&pool_, static_cast<size_t>(size));
}

}  // namespace scriptgate
