// The library through its exports, against directories the tests write and
// against running apache instances.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "httpcore_harness.h"
#include "perftestutil.h"

using namespace perftest;
using httpcoretest::Server;

namespace {

struct PerfTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

// A counter mapping written by the test, named in a directory entry.
class FakeInstance {
public:
    FakeInstance(const std::string& mapping, std::size_t bytes) {
        EXPECT_EQ(0, pyxplat::shm_create(mapping.c_str(), bytes, &mem_)) << mapping;
    }
    ~FakeInstance() {
        if (mem_)
            pyxplat::shm_close(mem_);
    }
    FakeInstance(const FakeInstance&) = delete;
    FakeInstance& operator=(const FakeInstance&) = delete;
    void set(const std::vector<std::uint32_t>& values) {
        std::memcpy(pyxplat::shm_address(mem_), values.data(),
                    std::min(values.size() * 4, pyxplat::shm_size(mem_)));
    }

private:
    pyxplat::SharedMemory* mem_ = nullptr;
};

void put_entry(apache_sm_entry* e, const std::string& name, const std::string& mapping) {
    std::memset(e, 0, sizeof *e);
    for (std::size_t i = 0; i < name.size() && i < 128; ++i)
        e->instance_name[i] = static_cast<unsigned char>(name[i]);
    std::memcpy(e->mapping_name, mapping.data(), std::min<std::size_t>(mapping.size(), 32));
}

// The in-use entries of the directory in order, as the library walks it.
std::vector<apache_sm_entry> in_use(const Directory& dir) {
    std::vector<apache_sm_entry> out;
    for (const apache_sm_entry& e : dir.snapshot())
        if (reinterpret_cast<const unsigned char*>(&e)[0] != 0)
            out.push_back(e);
    return out;
}

// Collect, with the counters of every in-use mapping read directly around
// it; repeated until the core held still over one Collect.
bool settled_collect(Bridge& bridge, const Directory& dir, Collected* c,
                     std::vector<std::vector<std::uint32_t>>* direct) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::vector<std::vector<std::uint32_t>> before, after;
        for (const apache_sm_entry& e : in_use(dir)) {
            std::uint32_t v[11] = {};
            read_counters(e.mapping_name, v);
            before.emplace_back(v, v + 11);
        }
        *c = bridge.collect();
        for (const apache_sm_entry& e : in_use(dir)) {
            std::uint32_t v[11] = {};
            read_counters(e.mapping_name, v);
            after.emplace_back(v, v + 11);
        }
        if (before == after) {
            *direct = after;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void serve_some(const Server& s, int requests) {
    for (int i = 0; i < requests; ++i)
        httpcoretest::curl("-s -o /dev/null " + s.url(i % 3 ? "/page.html" : "/missing"));
}

}  // namespace

TEST(PerfExports, ExactlyTheThreeEntryPointsUnderBothNames) {
    std::string listing;
    ASSERT_EQ(0, pyxtest::run("nm -D --defined-only " + pyxtest::bin_dir() + "/libperfbridge.so",
                              &listing));
    std::set<std::string> names;
    std::istringstream lines(listing);
    std::string address, kind, name;
    while (lines >> address >> kind >> name)
        names.insert(name);
    EXPECT_EQ((std::set<std::string>{"openApachePerf", "collectApachePerf", "closeApachePerf",
                                     "_openApachePerf@4", "_collectApachePerf@16",
                                     "_closeApachePerf@0"}),
              names)
        << listing;

    pyxtest::PlatformSandbox sandbox;
    Bridge bridge;
    struct Case {
        const char* plain;
        const char* stdcall;
    } cases[] = {
        {"openApachePerf", "_openApachePerf@4"},
        {"collectApachePerf", "_collectApachePerf@16"},
        {"closeApachePerf", "_closeApachePerf@0"},
    };
    for (const Case& c : cases) {
        void *a = nullptr, *b = nullptr;
        EXPECT_EQ(0, pyxplat::get_proc_address(bridge.module(), c.plain, &a)) << c.plain;
        EXPECT_EQ(0, pyxplat::get_proc_address(bridge.module(), c.stdcall, &b)) << c.stdcall;
        EXPECT_EQ(a, b) << c.stdcall << " is another name of " << c.plain;
    }
}

TEST_F(PerfTest, TwoInstancesUnderRequestsAreLaidOutAsTheObject) {
    Server a, b;
    a.put("htdocs/page.html", "hello");
    b.put("htdocs/page.html", "hello, world");
    ASSERT_TRUE(a.start()) << a.error_log();
    ASSERT_TRUE(b.start()) << b.error_log();
    serve_some(a, 5);
    serve_some(b, 8);
    set_indexes();
    Directory dir;
    Bridge bridge;
    ASSERT_EQ(0u, bridge.open());

    Collected c;
    std::vector<std::vector<std::uint32_t>> direct;
    ASSERT_TRUE(settled_collect(bridge, dir, &c, &direct));
    ASSERT_EQ(0u, c.rc);
    EXPECT_EQ(504u + 2 * 584, c.bytes);
    EXPECT_EQ(1u, c.objects);
    Block block;
    std::string why;
    ASSERT_TRUE(read_block(c.block, &block, &why)) << why;

    EXPECT_EQ(504u + 1168, block.totalLength);
    EXPECT_EQ(504u, block.definitionLength);
    EXPECT_EQ(64u, block.headerLength);
    EXPECT_EQ(kFirstCounter, block.nameIndex);
    EXPECT_EQ(kFirstHelp, block.helpIndex);
    EXPECT_EQ(0u, block.namePointer);
    EXPECT_EQ(0u, block.helpPointer);
    EXPECT_EQ(100u, block.detail);
    EXPECT_EQ(11u, block.numCounters);
    EXPECT_EQ(0, block.defaultCounter);
    EXPECT_EQ(2, block.numInstances);
    EXPECT_EQ(0u, block.codePage);
    EXPECT_EQ(0, block.perfTime);
    EXPECT_EQ(0, block.perfFreq);

    const std::int32_t scales[11] = {0, -3, 0, -3, -3, 0, 0, 0, 0, 0, 0};
    for (std::uint32_t i = 1; i <= 11; ++i) {
        const Definition& d = block.definitions[i - 1];
        SCOPED_TRACE("counter " + std::to_string(i));
        EXPECT_EQ(40u, d.byteLength);
        EXPECT_EQ(kFirstCounter + 2 * i, d.nameIndex);
        EXPECT_EQ(kFirstHelp + 2 * i, d.helpIndex);
        EXPECT_EQ(0u, d.namePointer);
        EXPECT_EQ(0u, d.helpPointer);
        EXPECT_EQ(scales[i - 1], d.scale);
        EXPECT_EQ(100u, d.detail);
        EXPECT_EQ(i == 3 || i == 4 ? 0x10410400u : 0x00010000u, d.type);
        EXPECT_EQ(4u, d.size);
        EXPECT_EQ(4 * i, d.offset);
    }

    std::vector<apache_sm_entry> entries = in_use(dir);
    ASSERT_EQ(2u, entries.size());
    for (std::size_t k = 0; k < 2; ++k) {
        const InstanceData& in = block.instances[k];
        SCOPED_TRACE("instance " + std::to_string(k));
        EXPECT_EQ(536u, in.byteLength);
        EXPECT_EQ(0u, in.parentObject);
        EXPECT_EQ(0u, in.parentInstance);
        EXPECT_EQ(-1, in.uniqueId);
        EXPECT_EQ(24u, in.nameOffset);
        EXPECT_EQ(512u, in.nameLength);
        EXPECT_EQ(entry_name(entries[k]), in.name);
        EXPECT_EQ("localhost:", narrow(in.name).substr(0, 10));
        EXPECT_EQ(48u, in.blockLength);
        const std::vector<std::uint32_t>& m = direct[k];
        EXPECT_GT(m[0], 0u) << "requests were served";
        for (int i : {0, 1, 5, 6, 7, 8, 9, 10})
            EXPECT_EQ(m[i], in.counters[i]) << "counter " << i + 1;
        EXPECT_EQ(m[0], in.counters[2]);
        EXPECT_EQ(m[1], in.counters[3]);
        EXPECT_EQ(m[1] / m[0], in.counters[4]);
    }
    EXPECT_EQ((std::multiset<std::uint32_t>{5, 8}),
              (std::multiset<std::uint32_t>{block.instances[0].counters[0],
                                            block.instances[1].counters[0]}))
        << "five and eight requests";
}

TEST_F(PerfTest, DerivedCountersFollowTheMapping) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> mapping;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {"average by division", {10, 35, 0, 0, 999, 6, 7, 8, 9, 10, 11},
         {10, 35, 10, 35, 3, 6, 7, 8, 9, 10, 11}},
        {"no requests keeps the mapping's fifth", {0, 7, 5, 5, 42, 1, 2, 3, 4, 5, 6},
         {0, 7, 0, 7, 42, 1, 2, 3, 4, 5, 6}},
        {"rates ignore the mapping's own", {3, 0, 77, 88, 1, 0, 0, 0, 0, 0, 0},
         {3, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"full range", {1, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0xFFFFFFFF},
         {1, 0xFFFFFFFF, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 0xFFFFFFFF}},
    };
    set_indexes();
    Directory dir;
    FakeInstance inst("PC_TEST", 44);
    put_entry(&dir.entries()[3], "test:1", "PC_TEST");
    Bridge bridge;
    ASSERT_EQ(0u, bridge.open());
    for (const Case& c : cases) {
        inst.set(c.mapping);
        Collected got = bridge.collect();
        Block block;
        std::string why;
        ASSERT_TRUE(read_block(got.block, &block, &why)) << c.name << ": " << why;
        ASSERT_EQ(1u, block.instances.size()) << c.name;
        EXPECT_EQ(c.expected, std::vector<std::uint32_t>(block.instances[0].counters,
                                                         block.instances[0].counters + 11))
            << c.name;
    }
}

TEST_F(PerfTest, EntriesWrittenBadlyByOthers) {
    std::string long_name(200, 'n');
    std::string full_mapping(32, 'M');  // no zero byte within its 32 bytes
    struct Case {
        const char* name;
        std::string instance;
        std::string mapping;
        std::size_t mappingBytes;  // 0: no mapping is made
        bool listed;
        std::size_t nameUnits;
    } cases[] = {
        {"a sound entry", "good:80", "PC_GOOD", 44, true, 7},
        {"a name without a zero unit", long_name, "PC_LONG", 44, true, 127},
        {"a mapping name without a zero byte", "full:1", full_mapping, 0, false, 0},
        {"no mapping name", "none:1", "", 0, false, 0},
        {"a mapping nobody made", "gone:1", "PC_GONE", 0, false, 0},
        {"a mapping shorter than the counters", "short:1", "PC_SHORT", 43, false, 0},
        {"a mapping name holding a slash", "slash:1", "PC/SLASH", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxtest::PlatformSandbox own;
        set_indexes();
        Directory dir;
        std::unique_ptr<FakeInstance> mapping;
        if (c.mappingBytes)
            mapping.reset(new FakeInstance(c.mapping, c.mappingBytes));
        put_entry(&dir.entries()[7], c.instance, c.mapping);
        // A free entry (first byte 0) with bytes after it is left as it is.
        dir.entries()[9].mapping_name[0] = 'X';
        {
            Bridge bridge;
            ASSERT_EQ(0u, bridge.open());
            Collected got = bridge.collect();
            EXPECT_EQ(0u, got.rc);
            EXPECT_EQ(c.listed ? 504u + 584 : 0u, got.bytes);
            if (c.listed) {
                Block block;
                std::string why;
                ASSERT_TRUE(read_block(got.block, &block, &why)) << why;
                EXPECT_EQ(c.nameUnits, block.instances[0].name.size());
                EXPECT_EQ(0, block.instances[0].nameArea[2 * c.nameUnits]);
                EXPECT_EQ(0, block.instances[0].nameArea[2 * c.nameUnits + 1]);
            }
        }
        EXPECT_EQ(!c.listed, Directory::zero(dir.entries()[7])) << "cleared when stale";
        EXPECT_EQ('X', dir.entries()[9].mapping_name[0]);
    }
}

TEST_F(PerfTest, CollectAnswersEachQuery) {
    enum Setup { kInstance, kNoIndexes, kNoDirectory, kNoInstance };
    enum Call { kRoomy, kOneShort, kNoBytes, kNoData, kNoObjects };
    struct Case {
        const char* name;
        Setup setup;
        const char16_t* query;
        Call call;
        std::uint32_t rc;
        std::uint32_t bytes;  // what the byte count says afterwards (unless kNoBytes)
        std::uint32_t objects;
    } cases[] = {
        {"Global", kInstance, u"Global", kRoomy, 0, 1088, 1},
        {"one byte short", kInstance, u"Global", kOneShort, 234, 0, 0},
        {"foreign, upper case", kInstance, u"Foreign computer", kRoomy, 0, 0, 0},
        {"foreign, lower case", kInstance, u"foreign", kRoomy, 0, 0, 0},
        {"Costly", kInstance, u"Costly", kRoomy, 0, 1088, 1},
        {"indexes that do not name the object", kInstance, u"2 4 6", kRoomy, 0, 1088, 1},
        {"no value name", kInstance, nullptr, kRoomy, 0, 0, 0},
        {"no byte count", kInstance, u"Global", kNoBytes, 234, 0, 77},
        {"no data pointer", kInstance, u"Global", kNoData, 87, 5000, 77},
        {"no object count", kInstance, u"Global", kNoObjects, 87, 5000, 77},
        {"no First Counter", kNoIndexes, u"Global", kRoomy, 0, 0, 0},
        {"no directory", kNoDirectory, u"Global", kRoomy, 0, 0, 0},
        {"no running instance", kNoInstance, u"Global", kRoomy, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxtest::PlatformSandbox own;
        if (c.setup != kNoIndexes)
            set_indexes();
        std::unique_ptr<Directory> dir;
        std::unique_ptr<FakeInstance> inst;
        if (c.setup != kNoDirectory)
            dir.reset(new Directory);
        if (c.setup == kInstance || c.setup == kNoIndexes) {
            inst.reset(new FakeInstance("PC_ONE", 44));
            inst->set({4, 8, 0, 0, 0, 1, 1, 1, 1, 1, 1});
            put_entry(&dir->entries()[0], "one:1", "PC_ONE");
        }
        Bridge bridge;
        ASSERT_EQ(0u, bridge.open());
        std::vector<unsigned char> buf(5000, 0xEE);
        void* data = buf.data();
        std::uint32_t bytes = c.call == kOneShort ? 1087 : 5000;
        std::uint32_t objects = 77;
        std::uint32_t rc = bridge.raw_collect(c.query, c.call == kNoData ? nullptr : &data,
                                              c.call == kNoBytes ? nullptr : &bytes,
                                              c.call == kNoObjects ? nullptr : &objects);
        EXPECT_EQ(c.rc, rc);
        if (c.call != kNoBytes) {
            EXPECT_EQ(c.bytes, bytes);
        }
        if (c.call != kNoObjects) {
            EXPECT_EQ(c.objects, objects);
        }
        EXPECT_EQ(buf.data() + (rc == 0 ? bytes : 0), data) << "moved by what was written";
        std::size_t written = 0;
        while (written < buf.size() && buf[written] != 0xEE)
            ++written;
        if (rc != 0 || bytes == 0) {
            EXPECT_EQ(0u, written) << "nothing written";
        }
    }
}

TEST_F(PerfTest, AKilledInstanceIsClearedAtTheNextOpen) {
    Server a, b;
    ASSERT_TRUE(a.start()) << a.error_log();
    ASSERT_TRUE(b.start()) << b.error_log();
    set_indexes();
    Directory dir;
    Bridge bridge;
    ASSERT_EQ(0u, bridge.open());
    EXPECT_EQ(2, [&] {
        Block block;
        std::string why;
        return read_block(bridge.collect().block, &block, &why) ? block.numInstances : -1;
    }());
    int slot = -1;
    std::string mine = "APACHEPC_" + std::to_string(b.pid());
    for (int i = 0; i < APACHE_SM_ENTRIES; ++i)
        if (mine == dir.entries()[i].mapping_name)
            slot = i;
    ASSERT_GE(slot, 0);
    b.stop(SIGKILL);
    EXPECT_FALSE(Directory::zero(dir.snapshot()[slot])) << "the killed instance left its entry";

    EXPECT_EQ(0u, bridge.close());
    ASSERT_EQ(0u, bridge.open());
    EXPECT_TRUE(Directory::zero(dir.snapshot()[slot])) << "all 288 bytes cleared";
    Collected c = bridge.collect();
    EXPECT_EQ(504u + 584, c.bytes);
    Block block;
    std::string why;
    ASSERT_TRUE(read_block(c.block, &block, &why)) << why;
    EXPECT_EQ(1, block.numInstances);
}

TEST_F(PerfTest, AnInstanceStartedAfterOpenAppearsAtTheNextOpen) {
    Server a, b;
    ASSERT_TRUE(a.start()) << a.error_log();
    set_indexes();
    Bridge bridge;
    ASSERT_EQ(0u, bridge.open());
    ASSERT_TRUE(b.start()) << b.error_log();
    EXPECT_EQ(504u + 584, bridge.collect().bytes);
    ASSERT_EQ(0u, bridge.open()) << "an Open again, without Close";
    EXPECT_EQ(504u + 2 * 584, bridge.collect().bytes);
}

TEST_F(PerfTest, AStoppedInstanceKeepsItsLastValuesWhileHeld) {
    struct Case {
        const char* name;
        int signal;
    } cases[] = {{"stopped", SIGTERM}, {"killed", SIGKILL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxtest::PlatformSandbox own;
        Server a;
        a.put("htdocs/page.html", "x");
        ASSERT_TRUE(a.start()) << a.error_log();
        serve_some(a, 4);
        set_indexes();
        Bridge bridge;
        ASSERT_EQ(0u, bridge.open());
        std::string mapping = "APACHEPC_" + std::to_string(a.pid());
        a.stop(c.signal);
        // What the instance wrote last, read through the mapping the library keeps alive.
        std::uint32_t last[11];
        ASSERT_TRUE(read_counters(mapping, last));
        Collected got = bridge.collect();
        EXPECT_EQ(504u + 584, got.bytes);
        Block block;
        std::string why;
        ASSERT_TRUE(read_block(got.block, &block, &why)) << why;
        for (int i : {0, 1, 5, 6, 7, 8, 9, 10})
            EXPECT_EQ(last[i], block.instances[0].counters[i]) << "counter " << i + 1;
        EXPECT_EQ(4u, block.instances[0].counters[0]);
        EXPECT_EQ(got.block, bridge.collect().block) << "the values stay";
    }
}

TEST_F(PerfTest, AnOpenAgainReleasesWhatTheFirstHeld) {
    Server a, b;
    ASSERT_TRUE(a.start()) << a.error_log();
    ASSERT_TRUE(b.start()) << b.error_log();
    set_indexes();
    std::string mapping = "APACHEPC_" + std::to_string(b.pid());
    Bridge bridge;
    ASSERT_EQ(0u, bridge.open());
    ASSERT_EQ(0u, bridge.open());
    b.stop(SIGKILL);
    EXPECT_EQ(0u, bridge.close());
    pyxplat::SharedMemory* m = nullptr;
    EXPECT_EQ(ENOENT, pyxplat::shm_open(mapping.c_str(), &m))
        << "no holder is left of the killed instance's counters";
}

TEST_F(PerfTest, CollectRunsInALoopWhileTheCoreServes) {
    Server a("", 4);
    a.put("htdocs/page.html", "load");
    ASSERT_TRUE(a.start()) << a.error_log();
    set_indexes();
    Bridge bridge;
    ASSERT_EQ(0u, bridge.open());
    std::atomic<bool> stop{false};
    std::thread load([&] {
        while (!stop.load())
            httpcoretest::exchange(a.port(), "GET /page.html HTTP/1.0\r\n\r\n");
    });
    std::uint32_t last = 0;
    for (int i = 0; i < 300; ++i) {
        Collected c = bridge.collect();
        Block block;
        std::string why;
        ASSERT_TRUE(read_block(c.block, &block, &why)) << why;
        ASSERT_EQ(1, block.numInstances);
        std::uint32_t requests = block.instances[0].counters[0];
        EXPECT_GE(requests, last) << "requests only grow";
        last = requests;
    }
    stop = true;
    load.join();
}
