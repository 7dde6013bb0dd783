// The ASP intrinsics over one request, as asphost hands them to a page's
// component: dictionaries of the server variables and the posted form, the
// response that the page fills, the server's path mapping and URL encoding.
#ifndef ASPOBJECTS_H
#define ASPOBJECTS_H

#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "aspintrinsics.h"
#include "platcom.h"

namespace aspobj {

using namespace pyxplat::com;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reference counting, QueryInterface over the object's own interface and the
// dispatch slots, which page steps do not use.
template <typename Interface>
class Object : public Interface {
public:
    explicit Object(const IID& own) : own_(own) {}
    virtual ~Object() = default;
    HRESULT QueryInterface(const IID& iid, void** out) override {
        return query_self(this, iid, out, {&IID_IDispatch, &own_});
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

inline HRESULT give_text(const std::string& text, VARIANT* out) {
    out->vt = VT_BSTR;
    out->bstrVal = bstr_from(text);
    return out->bstrVal ? S_OK : E_OUTOFMEMORY;
}

inline bool same_name(const std::string& a, const std::string& b) {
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

inline int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "+" as a blank and %XX as its byte; a bad escape stays as it is.
inline std::string form_decode(const std::string& text) {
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
inline Pairs parse_form(const std::string& body) {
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
    // map_path: the file of a virtual path, "" when there is none.
    explicit Server(std::function<std::string(const std::string&)> map_path)
        : Object(asp::IID_IServer), map_path_(std::move(map_path)) {}
    HRESULT MapPath(BSTR path, BSTR* out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::string file = map_path_(narrow(path));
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
    std::function<std::string(const std::string&)> map_path_;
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


}  // namespace aspobj

#endif
