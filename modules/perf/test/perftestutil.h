// The library as the performance facility loads it, and the shared directory
// as the tests read and write it, each test in a sandbox of its own.
#ifndef PERFTESTUTIL_H
#define PERFTESTUTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ap_ext.h"
#include "perfreader.h"
#include "platlibrary.h"
#include "platperf.h"
#include "platregistry.h"
#include "platshm.h"
#include "testsupport.h"

namespace perftest {

constexpr char kService[] = "DEDOVEZORuruzu";
constexpr char kPerformanceKey[] = "SYSTEM\\CurrentControlSet\\Services\\DEDOVEZORuruzu\\Performance";
constexpr std::uint32_t kFirstCounter = 1847;
constexpr std::uint32_t kFirstHelp = 1848;

inline void set_dword(const char* name, std::uint32_t v) {
    pyxplat::reg::Key key = nullptr;
    ASSERT_EQ(0, pyxplat::reg::create_key(pyxplat::reg::local_machine(), kPerformanceKey, &key));
    pyxplat::reg::set_value(key, name, pyxplat::reg::kTypeDword, &v, 4);
    pyxplat::reg::close_key(key);
}

inline void set_indexes(std::uint32_t counter = kFirstCounter, std::uint32_t help = kFirstHelp) {
    set_dword("First Counter", counter);
    set_dword("First Help", help);
}

struct Collected {
    std::uint32_t rc;
    std::uint32_t bytes;
    std::uint32_t objects;
    std::vector<unsigned char> block;
};

// libperfbridge.so, loaded afresh (so its platform layer reads this test's
// settings) and freed at the end.
class Bridge {
public:
    Bridge() {
        EXPECT_EQ(0, pyxplat::load_library("perfbridge.dll", &module_))
            << pyxplat::last_library_error();
        bind("openApachePerf", &open_);
        bind("collectApachePerf", &collect_);
        bind("closeApachePerf", &close_);
    }
    ~Bridge() {
        if (close_)
            close_();
        if (module_)
            pyxplat::free_library(module_);
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void* module() const { return module_; }
    std::uint32_t open() { return open_ ? open_(nullptr) : 1; }
    std::uint32_t close() { return close_ ? close_() : 1; }
    std::uint32_t raw_collect(const char16_t* query, void** data, std::uint32_t* bytes,
                              std::uint32_t* objects) {
        return collect_(query, data, bytes, objects);
    }
    // Collect into a roomy buffer; block holds what it wrote.
    Collected collect(const std::string& query = "Global") {
        std::u16string q = utf16(query);
        std::vector<unsigned char> buf(504 + 584 * 256 + 64, 0xEE);
        void* data = buf.data();
        Collected c{};
        c.bytes = static_cast<std::uint32_t>(buf.size());
        c.objects = 77;
        c.rc = collect_(q.c_str(), &data, &c.bytes, &c.objects);
        EXPECT_EQ(static_cast<unsigned char*>(data), buf.data() + (c.rc == 0 ? c.bytes : 0))
            << "the data pointer moves by what was written";
        if (c.rc == 0 && c.bytes <= buf.size())
            c.block.assign(buf.begin(), buf.begin() + c.bytes);
        return c;
    }

private:
    template <typename F>
    void bind(const char* name, F* out) {
        void* p = nullptr;
        if (module_ && pyxplat::get_proc_address(module_, name, &p) == 0)
            *out = reinterpret_cast<F>(p);
        EXPECT_NE(nullptr, p) << name;
    }
    void* module_ = nullptr;
    pyxplat::perf::OpenProc open_ = nullptr;
    pyxplat::perf::CollectProc collect_ = nullptr;
    pyxplat::perf::CloseProc close_ = nullptr;
};

// The shared directory as this process sees it, created when missing (as
// the core creates it).
class Directory {
public:
    Directory() {
        EXPECT_EQ(0, pyxplat::shm_create(APACHE_SM_NAME,
                                         sizeof(apache_sm_entry) * APACHE_SM_ENTRIES, &mem_));
        EXPECT_EQ(0, pyxplat::named_mutex_create(APACHE_RG_NAME, &lock_));
    }
    ~Directory() {
        if (lock_)
            pyxplat::named_mutex_close(lock_);
        if (mem_)
            pyxplat::shm_close(mem_);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    apache_sm_entry* entries() const {
        return static_cast<apache_sm_entry*>(pyxplat::shm_address(mem_));
    }
    // A copy of every entry, taken under the directory's lock.
    std::vector<apache_sm_entry> snapshot() const {
        pyxplat::named_mutex_lock(lock_);
        std::vector<apache_sm_entry> out(entries(), entries() + APACHE_SM_ENTRIES);
        pyxplat::named_mutex_unlock(lock_);
        return out;
    }
    static bool zero(const apache_sm_entry& e) {
        static const apache_sm_entry none{};
        return std::memcmp(&e, &none, sizeof e) == 0;
    }

private:
    pyxplat::SharedMemory* mem_ = nullptr;
    pyxplat::NamedMutex* lock_ = nullptr;
};

inline std::u16string entry_name(const apache_sm_entry& e) {
    std::u16string out;
    for (std::size_t i = 0; i < 127 && e.instance_name[i]; ++i)
        out += static_cast<char16_t>(e.instance_name[i]);
    return out;
}

inline std::string narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// The 11 counters of a mapping read directly; false when it cannot be opened.
inline bool read_counters(const std::string& mapping, std::uint32_t out[11]) {
    pyxplat::SharedMemory* m = nullptr;
    if (pyxplat::shm_open(mapping.c_str(), &m, true) != 0)
        return false;
    auto* c = static_cast<const std::uint32_t*>(pyxplat::shm_address(m));
    for (int i = 0; i < 11; ++i)
        out[i] = __atomic_load_n(&c[i], __ATOMIC_RELAXED);
    pyxplat::shm_close(m);
    return true;
}

}  // namespace perftest

#endif
