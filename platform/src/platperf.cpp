#include "platperf.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platlibrary.h"
#include "platregistry.h"

namespace pyxplat {
namespace perf {

namespace {

constexpr char kPerflib[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";
constexpr char kEnglish[] = "009";
// The indexes a fresh system has used up, so the first texts installed get 1847 and 1848.
constexpr std::uint32_t kBaseLastCounter = 1845;
constexpr std::uint32_t kBaseLastHelp = 1846;
constexpr std::size_t kLargestBlock = 64u << 20;

constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAlreadyExists = 183;
constexpr int kErrorBadFormat = 11;

std::string performance_key(const std::string& service) {
    return "SYSTEM\\CurrentControlSet\\Services\\" + service + "\\Performance";
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool read_dword(reg::Key key, const char* name, std::uint32_t* value) {
    std::uint32_t type = 0, size = 4;
    return reg::query_value(key, name, &type, value, &size) == 0 && type == reg::kTypeDword &&
           size == 4;
}

void write_dword(reg::Key key, const char* name, std::uint32_t value) {
    reg::set_value(key, name, reg::kTypeDword, &value, 4);
}

bool read_string(reg::Key key, const char* name, std::string* value) {
    std::uint32_t type = 0, size = 0;
    if (reg::query_value(key, name, &type, nullptr, &size) != 0 || type != reg::kTypeString)
        return false;
    std::string buf(size, '\0');
    if (reg::query_value(key, name, &type, &buf[0], &size) != 0)
        return false;
    *value = buf.substr(0, buf.find('\0'));
    return true;
}

// An index-and-text multi-string ("Counter", "Help") as pairs, in order.
using Texts = std::vector<std::pair<std::uint32_t, std::string>>;

Texts read_texts(reg::Key key, const char* name) {
    Texts out;
    std::uint32_t type = 0, size = 0;
    if (reg::query_value(key, name, &type, nullptr, &size) != 0 || type != reg::kTypeMultiString)
        return out;
    std::string buf(size, '\0');
    if (reg::query_value(key, name, &type, &buf[0], &size) != 0)
        return out;
    std::vector<std::string> strings;
    for (size_t at = 0; at < buf.size();) {
        size_t nul = buf.find('\0', at);
        if (nul == std::string::npos || nul == at)
            break;
        strings.push_back(buf.substr(at, nul - at));
        at = nul + 1;
    }
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        char* end = nullptr;
        unsigned long index = std::strtoul(strings[i].c_str(), &end, 10);
        if (*end == '\0' && !strings[i].empty())
            out.emplace_back(static_cast<std::uint32_t>(index), strings[i + 1]);
    }
    return out;
}

void write_texts(reg::Key key, const char* name, const Texts& texts) {
    std::string multi;
    for (const auto& t : texts) {
        multi += std::to_string(t.first) + '\0';
        multi += t.second + '\0';
    }
    multi += '\0';
    reg::set_value(key, name, reg::kTypeMultiString, multi.data(),
                   static_cast<std::uint32_t>(multi.size()));
}

// The sections of an INI file, names lower-cased; keys lower-cased too.
using Ini = std::map<std::string, std::map<std::string, std::string>>;

bool read_ini(const std::string& path, Ini* ini) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string section, line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = lower(trim(line.substr(1, close == std::string::npos ? std::string::npos
                                                                           : close - 1)));
            (*ini)[section];
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        (*ini)[section][lower(trim(line.substr(0, eq)))] = trim(line.substr(eq + 1));
    }
    return true;
}

// "#define SYMBOL N" lines, symbols lower-cased.
bool read_symbols(const std::string& path, std::map<std::string, std::uint32_t>* symbols) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string define, name, value;
        if (!(words >> define >> name >> value) || define != "#define")
            continue;
        char* end = nullptr;
        unsigned long n = std::strtoul(value.c_str(), &end, 0);
        if (*end == '\0')
            (*symbols)[lower(name)] = static_cast<std::uint32_t>(n);
    }
    return true;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int fail(std::string* message, int code, const std::string& text) {
    if (message)
        *message = text;
    return code;
}

}  // namespace

int load_counter_texts(const std::string& iniFile, std::string* message) {
    Ini ini;
    if (!read_ini(iniFile, &ini))
        return fail(message, kErrorFileNotFound, "cannot read " + iniFile);
    std::string driver = ini["info"]["drivername"];
    std::string symbolFile = ini["info"]["symbolfile"];
    if (driver.empty() || symbolFile.empty())
        return fail(message, kErrorBadFormat, iniFile + ": [info] needs drivername and symbolfile");
    if (ini["languages"].count(kEnglish) == 0)
        return fail(message, kErrorBadFormat, iniFile + ": [languages] has no 009");
    std::replace(symbolFile.begin(), symbolFile.end(), '\\', '/');
    if (symbolFile[0] != '/')
        symbolFile = directory_of(iniFile) + "/" + symbolFile;
    std::map<std::string, std::uint32_t> symbols;
    if (!read_symbols(symbolFile, &symbols))
        return fail(message, kErrorFileNotFound, "cannot read " + symbolFile);

    // Each text of [text] by its symbol's offset: <SYMBOL>_009_NAME, <SYMBOL>_009_HELP.
    std::map<std::uint32_t, std::pair<std::string, std::string>> texts;
    for (const auto& kv : ini["text"]) {
        const std::string& key = kv.first;
        bool name = key.size() > 9 && key.compare(key.size() - 9, 9, "_009_name") == 0;
        bool help = key.size() > 9 && key.compare(key.size() - 9, 9, "_009_help") == 0;
        if (!name && !help)
            continue;
        auto symbol = symbols.find(key.substr(0, key.size() - 9));
        if (symbol == symbols.end())
            return fail(message, kErrorBadFormat, iniFile + ": no symbol for " + key);
        (name ? texts[symbol->second].first : texts[symbol->second].second) = kv.second;
    }
    if (texts.empty())
        return fail(message, kErrorBadFormat, iniFile + ": [text] has no 009 texts");

    reg::Key perflib = nullptr, english = nullptr, performance = nullptr;
    if (reg::create_key(reg::local_machine(), kPerflib, &perflib) != 0)
        return fail(message, 5, "cannot open the Perflib key");
    std::string perfKey = performance_key(driver);
    int rc = reg::create_key(reg::local_machine(), perfKey.c_str(), &performance);
    std::uint32_t existing = 0;
    if (rc == 0 && read_dword(performance, "First Counter", &existing)) {
        reg::close_key(performance);
        reg::close_key(perflib);
        return fail(message, kErrorAlreadyExists, driver + " has its counters installed already");
    }
    if (rc == 0)
        rc = reg::create_key(perflib, kEnglish, &english);
    if (rc != 0) {
        if (performance)
            reg::close_key(performance);
        reg::close_key(perflib);
        return fail(message, static_cast<int>(rc), "cannot open the keys of " + driver);
    }

    std::uint32_t lastCounter = kBaseLastCounter, lastHelp = kBaseLastHelp;
    read_dword(perflib, "Last Counter", &lastCounter);
    read_dword(perflib, "Last Help", &lastHelp);
    std::uint32_t firstCounter = lastCounter + 2, firstHelp = lastHelp + 2;
    std::uint32_t top = texts.rbegin()->first;

    Texts names = read_texts(english, "Counter"), helps = read_texts(english, "Help");
    for (const auto& t : texts) {
        if (!t.second.first.empty())
            names.emplace_back(firstCounter + t.first, t.second.first);
        if (!t.second.second.empty())
            helps.emplace_back(firstHelp + t.first, t.second.second);
    }
    write_texts(english, "Counter", names);
    write_texts(english, "Help", helps);
    write_dword(performance, "First Counter", firstCounter);
    write_dword(performance, "First Help", firstHelp);
    write_dword(performance, "Last Counter", firstCounter + top);
    write_dword(performance, "Last Help", firstHelp + top);
    write_dword(perflib, "Last Counter", firstCounter + top);
    write_dword(perflib, "Last Help", firstHelp + top);
    reg::close_key(english);
    reg::close_key(performance);
    reg::close_key(perflib);
    if (message)
        *message = driver + ": counters " + std::to_string(firstCounter) + " to " +
                   std::to_string(firstCounter + top) + ", help " + std::to_string(firstHelp) +
                   " to " + std::to_string(firstHelp + top);
    return 0;
}

int unload_counter_texts(const std::string& driver, std::string* message) {
    reg::Key performance = nullptr;
    std::string perfKey = performance_key(driver);
    if (reg::open_key(reg::local_machine(), perfKey.c_str(), &performance) != 0)
        return fail(message, kErrorFileNotFound, driver + " has no Performance key");
    std::uint32_t firstCounter = 0, firstHelp = 0, lastCounter = 0, lastHelp = 0;
    if (!read_dword(performance, "First Counter", &firstCounter) ||
        !read_dword(performance, "First Help", &firstHelp) ||
        !read_dword(performance, "Last Counter", &lastCounter) ||
        !read_dword(performance, "Last Help", &lastHelp)) {
        reg::close_key(performance);
        return fail(message, kErrorFileNotFound, driver + " has no counters installed");
    }
    reg::Key perflib = nullptr, english = nullptr;
    if (reg::open_key(reg::local_machine(), kPerflib, &perflib) == 0) {
        if (reg::open_key(perflib, kEnglish, &english) == 0) {
            auto drop = [](Texts texts, std::uint32_t first, std::uint32_t last) {
                texts.erase(std::remove_if(texts.begin(), texts.end(),
                                           [&](const std::pair<std::uint32_t, std::string>& t) {
                                               return t.first >= first && t.first <= last;
                                           }),
                            texts.end());
                return texts;
            };
            write_texts(english, "Counter",
                        drop(read_texts(english, "Counter"), firstCounter, lastCounter));
            write_texts(english, "Help", drop(read_texts(english, "Help"), firstHelp, lastHelp));
            reg::close_key(english);
        }
        // The last texts installed give their indexes back.
        std::uint32_t v = 0;
        if (read_dword(perflib, "Last Counter", &v) && v == lastCounter)
            write_dword(perflib, "Last Counter", firstCounter - 2);
        if (read_dword(perflib, "Last Help", &v) && v == lastHelp)
            write_dword(perflib, "Last Help", firstHelp - 2);
        reg::close_key(perflib);
    }
    for (const char* name : {"First Counter", "First Help", "Last Counter", "Last Help"})
        reg::delete_value(performance, name);
    reg::close_key(performance);
    if (message)
        *message = driver + ": counters " + std::to_string(firstCounter) + " to " +
                   std::to_string(lastCounter) + " removed";
    return 0;
}

std::map<std::uint32_t, std::string> counter_texts(bool help) {
    std::map<std::uint32_t, std::string> out;
    reg::Key english = nullptr;
    std::string path = std::string(kPerflib) + "\\" + kEnglish;
    if (reg::open_key(reg::local_machine(), path.c_str(), &english) != 0)
        return out;
    for (auto& t : read_texts(english, help ? "Help" : "Counter"))
        out[t.first] = t.second;
    reg::close_key(english);
    return out;
}

struct Provider {
    void* module = nullptr;
    OpenProc open = nullptr;
    CollectProc collect = nullptr;
    CloseProc close = nullptr;
};

int provider_open(const std::string& service, Provider** out, std::string* message) {
    reg::Key key = nullptr;
    std::string perfKey = performance_key(service);
    if (reg::open_key(reg::local_machine(), perfKey.c_str(), &key) != 0)
        return fail(message, kErrorFileNotFound, service + " has no Performance key");
    std::string library, names[3];
    const char* values[3] = {"Open", "Collect", "Close"};
    bool ok = read_string(key, "Library", &library);
    for (int i = 0; i < 3 && ok; ++i)
        ok = read_string(key, values[i], &names[i]);
    reg::close_key(key);
    if (!ok)
        return fail(message, kErrorFileNotFound,
                    service + ": Library, Open, Collect and Close are needed");
    Provider* p = new Provider;
    if (int rc = load_library(library.c_str(), &p->module)) {
        delete p;
        return fail(message, rc, "cannot load " + library + ": " + last_library_error());
    }
    void* procs[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (int rc = get_proc_address(p->module, names[i].c_str(), &procs[i])) {
            free_library(p->module);
            delete p;
            return fail(message, rc, library + " has no " + names[i]);
        }
    }
    p->open = reinterpret_cast<OpenProc>(procs[0]);
    p->collect = reinterpret_cast<CollectProc>(procs[1]);
    p->close = reinterpret_cast<CloseProc>(procs[2]);
    if (std::uint32_t rc = p->open(nullptr)) {
        free_library(p->module);
        delete p;
        return fail(message, static_cast<int>(rc), library + ": Open failed");
    }
    *out = p;
    return 0;
}

int provider_collect(Provider* p, const std::string& query, std::vector<unsigned char>* block,
                     std::uint32_t* objects) {
    std::u16string wide(query.begin(), query.end());
    std::vector<unsigned char> buf(1024);
    for (;;) {
        void* data = buf.data();
        std::uint32_t bytes = static_cast<std::uint32_t>(buf.size());
        *objects = 0;
        std::uint32_t rc = p->collect(wide.c_str(), &data, &bytes, objects);
        if (rc == kErrorMoreData && buf.size() < kLargestBlock) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0)
            return static_cast<int>(rc);
        // The library moves the pointer past what it wrote and reports that size.
        if (bytes > buf.size() || static_cast<unsigned char*>(data) != buf.data() + bytes)
            return kErrorInvalidParameter;
        block->assign(buf.begin(), buf.begin() + bytes);
        return 0;
    }
}

void provider_close(Provider* p) {
    if (!p)
        return;
    p->close();
    free_library(p->module);
    delete p;
}

}  // namespace perf
}  // namespace pyxplat
