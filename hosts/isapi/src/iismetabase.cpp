// The metabase stand-in: an in-process COM server of IMSAdminBase over a
// fixture file named by the value "Fixture" of its CLSID key. One item per
// line, blank-separated: path, identifier, attributes, user type, data type,
// value (the rest of the line; a multi-string's strings separated by "|").
// A line with a path alone makes the key without items. "#" starts a comment.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "metabase.h"
#include "platcom.h"
#include "platregistry.h"

using namespace pyxplat::com;

#define MB_EXPORT extern "C" __attribute__((visibility("default")))

// This library's own copy of the platform settings; a process whose tests
// move the registry has each new object read them again.
void pyx_platform_reload_settings();

namespace {

struct Item {
    std::string path;  // lower case, no final "/"
    std::uint32_t id, attributes, user_type, data_type;
    std::u16string data;  // the texts with their zeros; a DWORD in two units
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "/a//b/" -> "/a/b"; "" and "/" -> "".
std::string normal(const std::string& p) {
    std::string out;
    for (char c : p) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    if (!out.empty() && out[0] != '/')
        out = "/" + out;
    return out;
}

std::string narrow_path(const char16_t* p) {
    return p ? narrow(p, std::char_traits<char16_t>::length(p)) : std::string();
}

class AdminBase final : public IMSAdminBase {
public:
    AdminBase(std::vector<Item> items, std::vector<std::string> keys)
        : items_(std::move(items)), keys_(std::move(keys)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        return query_self(this, iid, out, {&IID_IMSAdminBase_W});
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        std::uint32_t n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT OpenKey(METADATA_HANDLE h, const char16_t* path, std::uint32_t, std::uint32_t,
                    METADATA_HANDLE* out) override {
        if (!out)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> g(lock_);
        std::string base;
        if (!path_of(h, &base))
            return E_INVALIDARG;
        std::string full = normal(base + "/" + narrow_path(path));
        if (!has_key(full))
            return MD_ERROR_PATH_NOT_FOUND;
        open_.push_back(full);
        *out = static_cast<METADATA_HANDLE>(open_.size());
        return S_OK;
    }
    HRESULT CloseKey(METADATA_HANDLE h) override {
        std::lock_guard<std::mutex> g(lock_);
        if (h == 0 || h > open_.size() || closed(h))
            return E_INVALIDARG;
        open_[h - 1] = "\x01";
        return S_OK;
    }
    HRESULT EnumKeys(METADATA_HANDLE h, const char16_t* path, char16_t* name,
                     std::uint32_t index) override {
        if (!name)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> g(lock_);
        std::string full;
        if (!full_path(h, path, &full))
            return E_INVALIDARG;
        std::uint32_t n = 0;
        for (const std::string& k : keys_) {
            std::string lk = lower(k);
            if (lk.size() <= full.size() + 1 || lk.compare(0, full.size(), full) != 0 ||
                lk[full.size()] != '/' || k.find('/', full.size() + 1) != std::string::npos)
                continue;
            if (n++ == index) {
                std::u16string w = widen(k.substr(full.size() + 1));
                if (w.size() >= METADATA_MAX_NAME_LEN)
                    w.resize(METADATA_MAX_NAME_LEN - 1);
                std::memcpy(name, w.c_str(), (w.size() + 1) * 2);
                return S_OK;
            }
        }
        return MD_ERROR_NO_MORE_ITEMS;
    }
    HRESULT EnumData(METADATA_HANDLE h, const char16_t* path, METADATA_RECORD* r,
                     std::uint32_t index, std::uint32_t* required) override {
        if (!r)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> g(lock_);
        std::string full;
        if (!full_path(h, path, &full))
            return E_INVALIDARG;
        std::uint32_t n = 0;
        for (const Item& it : items_) {
            if (it.path != full || !passes(it, *r))
                continue;
            if (n++ == index)
                return give(it, r, required);
        }
        return MD_ERROR_NO_MORE_ITEMS;
    }
    HRESULT GetData(METADATA_HANDLE h, const char16_t* path, METADATA_RECORD* r,
                    std::uint32_t* required) override {
        if (!r)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> g(lock_);
        std::string full;
        if (!full_path(h, path, &full))
            return E_INVALIDARG;
        for (;;) {
            for (const Item& it : items_)
                if (it.path == full && it.id == r->dwMDIdentifier && passes(it, *r))
                    return give(it, r, required);
            if (!(r->dwMDAttributes & METADATA_INHERIT) || full.empty())
                return MD_ERROR_DATA_NOT_FOUND;
            full = full.substr(0, full.rfind('/'));
        }
    }

private:
    static bool passes(const Item& it, const METADATA_RECORD& r) {
        return (r.dwMDUserType == 0 || r.dwMDUserType == it.user_type) &&
               (r.dwMDDataType == 0 || r.dwMDDataType == it.data_type);
    }
    static HRESULT give(const Item& it, METADATA_RECORD* r, std::uint32_t* required) {
        std::uint32_t bytes = static_cast<std::uint32_t>(it.data.size() * 2);
        if (!r->pbMDData || r->dwMDDataLen < bytes) {
            if (required)
                *required = bytes;
            return MD_ERROR_INSUFFICIENT_BUFFER;
        }
        std::memcpy(r->pbMDData, it.data.data(), bytes);
        r->dwMDDataLen = bytes;
        r->dwMDUserType = it.user_type;
        r->dwMDDataType = it.data_type;
        r->dwMDAttributes = it.attributes;
        return S_OK;
    }
    bool closed(METADATA_HANDLE h) const { return open_[h - 1] == "\x01"; }
    bool path_of(METADATA_HANDLE h, std::string* path) const {
        if (h == METADATA_MASTER_ROOT_HANDLE) {
            path->clear();
            return true;
        }
        if (h > open_.size() || closed(h))
            return false;
        *path = open_[h - 1];
        return true;
    }
    // The lower-case path of a handle's path and a relative one.
    bool full_path(METADATA_HANDLE h, const char16_t* path, std::string* full) const {
        std::string base;
        if (!path_of(h, &base))
            return false;
        *full = lower(normal(base + "/" + narrow_path(path)));
        return true;
    }
    bool has_key(const std::string& full) const {
        if (full.empty())
            return true;
        std::string lf = lower(full);
        for (const std::string& k : keys_) {
            std::string lk = lower(k);
            if (lk == lf || (lk.size() > lf.size() && lk.compare(0, lf.size(), lf) == 0 &&
                             lk[lf.size()] == '/'))
                return true;
        }
        return false;
    }

    std::atomic<std::uint32_t> refs_{1};
    std::mutex lock_;
    std::vector<Item> items_;
    std::vector<std::string> keys_;  // as written, every parent included, in file order
    std::vector<std::string> open_;  // handle n is open_[n - 1]
};

void add_key(std::vector<std::string>* keys, const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        std::string k = path.substr(0, at);
        bool seen = std::any_of(keys->begin(), keys->end(),
                                [&](const std::string& x) { return lower(x) == lower(k); });
        if (!seen)
            keys->push_back(k);
    }
}

bool number(const std::string& w, std::uint32_t* v) {
    if (w.empty() || w.size() > 10 || w.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *v = static_cast<std::uint32_t>(std::stoul(w));
    return true;
}

bool load(std::vector<Item>* items, std::vector<std::string>* keys) {
    std::string file;
    {
        pyxplat::reg::Key key = nullptr;
        std::string sub = "CLSID\\" + guid_to_string(CLSID_MSAdminBase_W);
        if (pyxplat::reg::open_key(pyxplat::reg::classes_root(), sub.c_str(), &key) != 0)
            return false;
        char buffer[1024];
        std::uint32_t type = 0, size = sizeof buffer - 1;
        long rc = pyxplat::reg::query_value(key, "Fixture", &type, buffer, &size);
        pyxplat::reg::close_key(key);
        if (rc != 0 || type != pyxplat::reg::kTypeString)
            return false;
        buffer[std::min<std::uint32_t>(size, sizeof buffer - 1)] = '\0';
        file = buffer;
    }
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::vector<std::string> words;
        size_t at = start;
        std::string value;
        while (at < line.size() && words.size() < 5) {
            size_t end = line.find_first_of(" \t", at);
            words.push_back(line.substr(at, end == std::string::npos ? end : end - at));
            if (end == std::string::npos) {
                at = line.size();
                break;
            }
            at = line.find_first_not_of(" \t", end);
            if (at == std::string::npos)
                at = line.size();
        }
        if (words.size() == 5 && at < line.size())
            value = line.substr(at);
        std::string path = normal(words[0]);
        add_key(keys, path);
        if (words.size() == 1)
            continue;
        Item it{lower(path), 0, 0, 0, 0, {}};
        if (words.size() < 5 || !number(words[1], &it.id) || !number(words[2], &it.attributes) ||
            !number(words[3], &it.user_type) || !number(words[4], &it.data_type))
            continue;
        if (it.data_type == DWORD_METADATA) {
            std::uint32_t v = 0;
            number(value, &v);
            it.data.assign(reinterpret_cast<const char16_t*>(&v), 2);
        } else if (it.data_type == MULTISZ_METADATA) {
            std::string t = value;
            std::replace(t.begin(), t.end(), '|', '\0');
            it.data = widen(t);
            it.data += u'\0';
            it.data += u'\0';
        } else {
            it.data = widen(value);
            it.data += u'\0';
        }
        items->push_back(std::move(it));
    }
    return true;
}

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        return query_self(this, iid, out, {&IID_IClassFactory});
    }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        pyx_platform_reload_settings();
        std::vector<Item> items;
        std::vector<std::string> keys;
        if (!load(&items, &keys))
            return E_FAIL;
        auto* base = new (std::nothrow) AdminBase(std::move(items), std::move(keys));
        if (!base)
            return E_OUTOFMEMORY;
        HRESULT hr = base->QueryInterface(iid, out);
        base->Release();
        return hr;
    }
    HRESULT LockServer(int) override { return S_OK; }
};

Factory g_factory;

}  // namespace

MB_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_MSAdminBase_W)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}
