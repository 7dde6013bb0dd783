#include "platregistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platerror.h"
#include "platsettings.h"

namespace pyxplat {
namespace reg {

struct KeyObject {
    std::string path;  // below the registry root: "HKEY_LOCAL_MACHINE/SOFTWARE/..."
};

namespace {

KeyObject g_localMachine{"HKEY_LOCAL_MACHINE"};
KeyObject g_currentUser{"HKEY_CURRENT_USER"};
KeyObject g_classesRoot{"HKEY_CLASSES_ROOT"};
KeyObject g_users{"HKEY_USERS"};

std::mutex g_handlesLock;
std::set<Key> g_handles;

bool is_predefined(Key k) {
    return k == &g_localMachine || k == &g_currentUser || k == &g_classesRoot || k == &g_users;
}

bool is_valid(Key k) {
    if (is_predefined(k))
        return true;
    std::lock_guard<std::mutex> guard(g_handlesLock);
    return g_handles.count(k) != 0;
}

Key new_handle(const std::string& path) {
    Key k = new KeyObject{path};
    std::lock_guard<std::mutex> guard(g_handlesLock);
    g_handles.insert(k);
    return k;
}

std::string root() {
    return settings().registryRoot;
}

std::string disk_path(const std::string& rel) {
    return root() + "/" + rel;
}

// Names on disk: "/" and "%" are written as %2F and %25, and a leading "."
// as %2E, so every key and value name maps onto one file name.
std::string escape(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '/') {
            out += "%2F";
        } else if (c == '%') {
            out += "%25";
        } else if (c == '.' && i == 0) {
            out += "%2E";
        } else {
            out += c;
        }
    }
    return out;
}

int hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string unescape(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && hex(name[i + 1]) >= 0 &&
            hex(name[i + 2]) >= 0) {
            out += static_cast<char>(hex(name[i + 1]) * 16 + hex(name[i + 2]));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Entry {
    std::string diskName;
    bool dir;
};

std::vector<Entry> list(const std::string& dirPath) {
    std::vector<Entry> out;
    DIR* d = opendir(dirPath.c_str());
    if (!d)
        return out;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == ".." || n.find(".tmp-") != std::string::npos)
            continue;
        out.push_back({n, is_dir(dirPath + "/" + n)});
    }
    closedir(d);
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.diskName < b.diskName; });
    return out;
}

// The on-disk name of the subkey of dir whose name equals name without case.
bool find_subkey(const std::string& dirPath, const std::string& name, std::string& diskName) {
    for (const Entry& e : list(dirPath)) {
        if (e.dir && strcasecmp(unescape(e.diskName).c_str(), name.c_str()) == 0) {
            diskName = e.diskName;
            return true;
        }
    }
    return false;
}

std::vector<std::string> split_subkey(const char* subkey) {
    std::vector<std::string> parts;
    if (!subkey)
        return parts;
    std::string cur;
    for (const char* p = subkey; *p; ++p) {
        if (*p == '\\') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

// mkdir -p, private to the user.
bool make_dirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// Walks down from parent; with create, makes the missing keys.
long resolve(Key parent, const char* subkey, bool create, std::string& rel, bool* created) {
    if (created)
        *created = false;
    if (!parent || !is_valid(parent))
        return kErrorInvalidHandle;
    rel = parent->path;
    if (create) {
        if (!make_dirs(disk_path(rel)))
            return kErrorAccessDenied;
    } else if (!is_dir(disk_path(rel))) {
        return kErrorFileNotFound;
    }
    for (const std::string& part : split_subkey(subkey)) {
        std::string diskName;
        if (!find_subkey(disk_path(rel), part, diskName)) {
            if (!create)
                return kErrorFileNotFound;
            diskName = escape(part);
            if (mkdir(disk_path(rel + "/" + diskName).c_str(), 0700) != 0 && errno != EEXIST)
                return kErrorAccessDenied;
            if (created)
                *created = true;
        }
        rel += "/" + diskName;
    }
    return 0;
}

const char* type_suffix(std::uint32_t type) {
    switch (type) {
        case kTypeString:
            return "string";
        case kTypeMultiString:
            return "multi-string";
        case kTypeDword:
            return "dword";
        case kTypeBinary:
            return "binary";
        default:
            return nullptr;
    }
}

std::uint32_t suffix_type(const std::string& suffix) {
    if (suffix == "string")
        return kTypeString;
    if (suffix == "multi-string")
        return kTypeMultiString;
    if (suffix == "dword")
        return kTypeDword;
    if (suffix == "binary")
        return kTypeBinary;
    return kTypeNone;
}

struct ValueFile {
    std::string diskName;
    std::string name;
    std::uint32_t type;
};

std::vector<ValueFile> values_of(const std::string& dirPath) {
    std::vector<ValueFile> out;
    for (const Entry& e : list(dirPath)) {
        if (e.dir)
            continue;
        size_t dot = e.diskName.rfind('.');
        if (dot == std::string::npos)
            continue;
        std::uint32_t t = suffix_type(e.diskName.substr(dot + 1));
        if (t == kTypeNone)
            continue;
        out.push_back({e.diskName, unescape(e.diskName.substr(0, dot)), t});
    }
    return out;
}

bool find_value(const std::string& dirPath, const char* name, ValueFile& out) {
    const char* n = name ? name : "";
    for (const ValueFile& v : values_of(dirPath)) {
        if (strcasecmp(v.name.c_str(), n) == 0) {
            out = v;
            return true;
        }
    }
    return false;
}

bool read_file(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

// The value's bytes as a Win32 caller sees them.
std::string to_wire(std::uint32_t type, const std::string& file) {
    switch (type) {
        case kTypeString:
            return file + std::string(1, '\0');
        case kTypeMultiString: {
            std::string out;
            size_t start = 0;
            while (start < file.size()) {
                size_t nl = file.find('\n', start);
                if (nl == std::string::npos)
                    nl = file.size();
                out.append(file, start, nl - start);
                out += '\0';
                start = nl + 1;
            }
            out += '\0';
            return out;
        }
        case kTypeDword: {
            unsigned long v = std::strtoul(file.c_str(), nullptr, 0);
            std::uint32_t d = static_cast<std::uint32_t>(v);
            return std::string(reinterpret_cast<const char*>(&d), 4);
        }
        default:
            return file;
    }
}

std::string to_file(std::uint32_t type, const char* data, std::uint32_t size) {
    std::string raw(data ? data : "", data ? size : 0);
    switch (type) {
        case kTypeString: {
            size_t nul = raw.find('\0');
            return nul == std::string::npos ? raw : raw.substr(0, nul);
        }
        case kTypeMultiString: {
            std::string out;
            size_t start = 0;
            while (start < raw.size()) {
                size_t nul = raw.find('\0', start);
                if (nul == std::string::npos)
                    nul = raw.size();
                if (nul == start)
                    break;  // the closing empty string
                out.append(raw, start, nul - start);
                out += '\n';
                start = nul + 1;
            }
            return out;
        }
        case kTypeDword: {
            std::uint32_t d = 0;
            std::memcpy(&d, raw.data(), std::min<size_t>(4, raw.size()));
            return std::to_string(d) + "\n";
        }
        default:
            return raw;
    }
}

long copy_out(const std::string& bytes, void* data, std::uint32_t* size) {
    if (!size)
        return data ? kErrorInvalidParameter : 0;
    std::uint32_t need = static_cast<std::uint32_t>(bytes.size());
    if (data && *size < need) {
        *size = need;
        return kErrorMoreData;
    }
    if (data)
        std::memcpy(data, bytes.data(), bytes.size());
    *size = need;
    return 0;
}

long copy_name(const std::string& name, char* out, std::uint32_t* size) {
    if (!out || !size)
        return kErrorInvalidParameter;
    if (*size < name.size() + 1) {
        *size = static_cast<std::uint32_t>(name.size() + 1);
        return kErrorMoreData;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    *size = static_cast<std::uint32_t>(name.size());
    return 0;
}

bool remove_tree(const std::string& path) {
    for (const Entry& e : list(path)) {
        std::string p = path + "/" + e.diskName;
        if (e.dir ? !remove_tree(p) : unlink(p.c_str()) != 0)
            return false;
    }
    // Leftover temporary files of an interrupted write.
    DIR* d = opendir(path.c_str());
    if (d) {
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                unlink((path + "/" + n).c_str());
        }
        closedir(d);
    }
    return rmdir(path.c_str()) == 0;
}

}  // namespace

Key local_machine() {
    return &g_localMachine;
}
Key current_user() {
    return &g_currentUser;
}
Key classes_root() {
    return &g_classesRoot;
}
Key users() {
    return &g_users;
}

long open_key(Key parent, const char* subkey, Key* out) {
    if (!out)
        return kErrorInvalidParameter;
    std::string rel;
    long rc = resolve(parent, subkey, false, rel, nullptr);
    if (rc != 0)
        return rc;
    *out = new_handle(rel);
    return 0;
}

long create_key(Key parent, const char* subkey, Key* out, bool* created) {
    if (!out)
        return kErrorInvalidParameter;
    std::string rel;
    long rc = resolve(parent, subkey, true, rel, created);
    if (rc != 0)
        return rc;
    *out = new_handle(rel);
    return 0;
}

long close_key(Key key) {
    if (is_predefined(key))
        return 0;
    {
        std::lock_guard<std::mutex> guard(g_handlesLock);
        if (!g_handles.erase(key))
            return kErrorInvalidHandle;
    }
    delete key;
    return 0;
}

long query_value(Key key, const char* name, std::uint32_t* type, void* data, std::uint32_t* size) {
    if (!is_valid(key))
        return kErrorInvalidHandle;
    std::string dir = disk_path(key->path);
    ValueFile v;
    if (!find_value(dir, name, v))
        return kErrorFileNotFound;
    std::string file;
    if (!read_file(dir + "/" + v.diskName, file))
        return kErrorFileNotFound;
    if (type)
        *type = v.type;
    return copy_out(to_wire(v.type, file), data, size);
}

long set_value(Key key, const char* name, std::uint32_t type, const void* data,
               std::uint32_t size) {
    if (!is_valid(key))
        return kErrorInvalidHandle;
    const char* suffix = type_suffix(type);
    if (!suffix || (type == kTypeDword && size < 4))
        return kErrorInvalidParameter;
    std::string dir = disk_path(key->path);
    if (!is_dir(dir))
        return kErrorFileNotFound;
    std::string n = name ? name : "";
    ValueFile old;
    bool hadOld = find_value(dir, n.c_str(), old);
    std::string diskName = escape(n) + "." + suffix;
    std::string tmp = dir + "/" + diskName + ".tmp-" + std::to_string(getpid());
    std::string bytes = to_file(type, static_cast<const char*>(data), size);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return kErrorAccessDenied;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(tmp.c_str(), (dir + "/" + diskName).c_str()) != 0) {
        unlink(tmp.c_str());
        return kErrorAccessDenied;
    }
    if (hadOld && old.diskName != diskName)
        unlink((dir + "/" + old.diskName).c_str());
    return 0;
}

long delete_value(Key key, const char* name) {
    if (!is_valid(key))
        return kErrorInvalidHandle;
    std::string dir = disk_path(key->path);
    ValueFile v;
    if (!find_value(dir, name, v))
        return kErrorFileNotFound;
    return unlink((dir + "/" + v.diskName).c_str()) == 0 ? 0 : kErrorAccessDenied;
}

long delete_key(Key parent, const char* subkey) {
    if (!subkey || !*subkey)
        return kErrorInvalidParameter;
    std::string rel;
    long rc = resolve(parent, subkey, false, rel, nullptr);
    if (rc != 0)
        return rc;
    for (const Entry& e : list(disk_path(rel)))
        if (e.dir)
            return kErrorAccessDenied;
    return remove_tree(disk_path(rel)) ? 0 : kErrorAccessDenied;
}

long delete_tree(Key parent, const char* subkey) {
    if (!subkey || !*subkey)
        return kErrorInvalidParameter;
    std::string rel;
    long rc = resolve(parent, subkey, false, rel, nullptr);
    if (rc != 0)
        return rc;
    return remove_tree(disk_path(rel)) ? 0 : kErrorAccessDenied;
}

long enum_key(Key key, std::uint32_t index, char* name, std::uint32_t* nameSize) {
    if (!is_valid(key))
        return kErrorInvalidHandle;
    std::vector<std::string> keys;
    for (const Entry& e : list(disk_path(key->path)))
        if (e.dir)
            keys.push_back(unescape(e.diskName));
    if (index >= keys.size())
        return kErrorNoMoreItems;
    return copy_name(keys[index], name, nameSize);
}

long enum_value(Key key, std::uint32_t index, char* name, std::uint32_t* nameSize,
                std::uint32_t* type, void* data, std::uint32_t* dataSize) {
    if (!is_valid(key))
        return kErrorInvalidHandle;
    std::string dir = disk_path(key->path);
    std::vector<ValueFile> vals = values_of(dir);
    if (index >= vals.size())
        return kErrorNoMoreItems;
    const ValueFile& v = vals[index];
    long rc = copy_name(v.name, name, nameSize);
    if (rc != 0)
        return rc;
    if (type)
        *type = v.type;
    if (!data && !dataSize)
        return 0;
    std::string file;
    if (!read_file(dir + "/" + v.diskName, file))
        return kErrorFileNotFound;
    return copy_out(to_wire(v.type, file), data, dataSize);
}

}  // namespace reg
}  // namespace pyxplat
