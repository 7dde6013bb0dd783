// Initialisation, the mutex pool, the registry of open databases, the trace
// switches and the policy answers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "heapwatch.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "kmtestutil.h"
#include "pyxdbmanager.h"
#include "pyxkryutility.h"

namespace {

// An empty key database made in this process.
void makeEmptyDb(const std::string& base) {
    PYXBuffer password = PYXKRYUtility::getPasswordAsBuffer("pw");
    PYXDBConnectInfo::FILE info(base.c_str(), password.get(), PYXDBConnectInfo::CONNECT_CREATE,
                                PYXDBConnectInfo::ACCESS_READWRITE, nullptr, ".kdb", ".rdb",
                                ".crl");
    delete PYXDBManager::connectDB(info);
}

TEST(KMInit, SecondInitTakesNoPoolMutex) {
    ASSERT_EQ(PYXKM_Init(), 0);
    ASSERT_EQ(PYXKM_Init(), 0);
    ASSERT_NE(kmglobal::factory(), nullptr);
    EXPECT_EQ(kmglobal::allocateMutex(), 3u) << "registry and factory hold 1 and 2";
}

TEST(KMInit, PoolEndsAtTen) {
    ASSERT_EQ(PYXKM_Init(), 0);
    for (unsigned id = 3; id <= 10; ++id)
        EXPECT_EQ(kmglobal::allocateMutex(), id);
    EXPECT_EQ(kmglobal::allocateMutex(), 0u) << "the eleventh";
    EXPECT_EQ(kmglobal::allocateMutex(), 0u);
    // Unknown ids do nothing, not even wait.
    kmglobal::lockMutex(0);
    kmglobal::lockMutex(11);
    kmglobal::unlockMutex(0);
    kmglobal::unlockMutex(11);
    kmglobal::PoolLock held(10);
    kmglobal::lockMutex(10);  // the owner may take it again
    kmglobal::unlockMutex(10);
}

TEST(KMInit, InitIsTraced) {
    kmtest::TraceCapture trace;
    ASSERT_EQ(PYXKM_Init(), 0);
    std::vector<std::string> texts = trace.ours();
    std::vector<std::string> expected = {"PYXKM_Init(void)",
                                         "KMCMS_InitLog()",
                                         "KMCMS_InitLog()",
                                         "KMCMS_InitAlgorithmFactory(void)",
                                         "KMCMS_InitAlgorithmFactory(void)",
                                         "PYXKM_Init(void)"};
    EXPECT_EQ(texts, expected);
}

TEST(KMRegistry, BeforeInit) {
    PYXKM_DB_HANDLE h = reinterpret_cast<PYXKM_DB_HANDLE>(1);
    int dummy;
    EXPECT_EQ(kmglobal::registryAdd("k", "p", 0, "r", "c", true, true,
                                    reinterpret_cast<PYXDBManager*>(&dummy), &h),
              PYXKM_ERR_NOT_INITIALIZED);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(kmglobal::registryFind(h), nullptr);
}

struct AddCase {
    const char* name;
    bool key, password, req, crl, manager, out;
};

TEST(KMRegistry, NullArguments) {
    ASSERT_EQ(PYXKM_Init(), 0);
    const AddCase cases[] = {
        {"no key file", false, true, true, true, true, true},
        {"no password", true, false, true, true, true, true},
        {"no request file", true, true, false, true, true, true},
        {"no crl file", true, true, true, false, true, true},
        {"no manager", true, true, true, true, false, true},
        {"no out", true, true, true, true, true, false},
    };
    int dummy;
    for (const AddCase& c : cases) {
        PYXKM_DB_HANDLE h;
        EXPECT_EQ(kmglobal::registryAdd(c.key ? "k" : nullptr, c.password ? "p" : nullptr, 0,
                                        c.req ? "r" : nullptr, c.crl ? "c" : nullptr, true, true,
                                        c.manager ? reinterpret_cast<PYXDBManager*>(&dummy)
                                                  : nullptr,
                                        c.out ? &h : nullptr),
                  PYXKM_ERR_NULL_PARAMETER)
            << c.name;
    }
}

class KMRegistryDb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PYXKM_Init(), 0);
        makeEmptyDb(m_dir.file("a"));
        makeEmptyDb(m_dir.file("b"));
    }
    PYXDBManager* connect(const char* name) {
        return KMCMS_ConnectKeyDb(m_dir.file(name).c_str(), "pw", 0);
    }
    PYXKM_DB_HANDLE add(const char* name, const char* password = "pw") {
        PYXKM_DB_HANDLE h = nullptr;
        std::string file = m_dir.file(name);
        EXPECT_EQ(kmglobal::registryAdd(file.c_str(), password, 7, "r.rdb", "r.crl", true, false,
                                        connect(name), &h),
                  0);
        return h;
    }
    pyxtest::TempDir m_dir;
};

TEST_F(KMRegistryDb, ClosingOneLeavesTheOther) {
    PYXKM_DB_HANDLE a = add("a.kdb");
    PYXKM_DB_HANDLE b = add("b.kdb");
    ASSERT_NE(a, b);
    const kmglobal::DbEntry* eb = kmglobal::registryFind(b);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(std::string(eb->keyFileName), m_dir.file("b.kdb"));
    EXPECT_STREQ(eb->password, "pw");
    EXPECT_EQ(eb->expiry, 7);
    EXPECT_TRUE(eb->reqFilePresent);
    EXPECT_FALSE(eb->crlFilePresent);

    kmglobal::registryRemove(a);
    EXPECT_EQ(kmglobal::registryFind(a), nullptr);
    EXPECT_EQ(kmglobal::registryFind(b), eb);
    EXPECT_NE(kmglobal::registryManager(b), nullptr);
    kmglobal::registryRemove(a);  // unknown now: nothing
    kmglobal::registryRemove(reinterpret_cast<PYXKM_DB_HANDLE>(0x7777));
    EXPECT_EQ(kmglobal::registryFind(b), eb);

    // The head goes too, and a new entry never reuses a handle.
    kmglobal::registryRemove(b);
    EXPECT_EQ(kmglobal::registryFind(b), nullptr);
    PYXKM_DB_HANDLE again = add("a.kdb");
    EXPECT_NE(again, a);
    EXPECT_NE(again, b);
    kmglobal::registryRemove(again);
}

TEST_F(KMRegistryDb, RemoveWipesThePasswordCopy) {
    tokentest::HeapWatch watch;
    PYXKM_DB_HANDLE h = add("a.kdb", "registry-secret");
    kmglobal::registryRemove(h);
    for (const std::string& block : watch.freed())
        EXPECT_EQ(block.find("registry-secret"), std::string::npos);
}

// Sixteen threads add, find and remove their own databases at once.
TEST_F(KMRegistryDb, SixteenThreads) {
    constexpr int kThreads = 16;
    for (int t = 0; t < kThreads; ++t)
        makeEmptyDb(m_dir.file("t" + std::to_string(t)));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string file = m_dir.file("t" + std::to_string(t) + ".kdb");
            for (int i = 0; i < 5; ++i) {
                PYXDBManager* manager = KMCMS_ConnectKeyDb(file.c_str(), "pw", 0);
                PYXKM_DB_HANDLE h = nullptr;
                if (kmglobal::registryAdd(file.c_str(), "pw", 0, "r", "c", false, false, manager,
                                          &h) != 0) {
                    delete manager;
                    ++failures;
                    continue;
                }
                const kmglobal::DbEntry* e = kmglobal::registryFind(h);
                if (!e || file != e->keyFileName || kmglobal::registryManager(h) != manager)
                    ++failures;
                kmglobal::registryRemove(h);
                if (kmglobal::registryFind(h))
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(KMPolicy, AnswersPerKind) {
    struct Case {
        int kind;
        unsigned maxSize;
    };
    const Case cases[] = {{0, 0},           {1, 0xFFFFFFFFu}, {2, 0xFFFFFFFFu},
                          {3, 0},           {4, 0xFFFFFFFFu}, {5, 0xFFFFFFFFu},
                          {6, 0xFFFFFFFFu}, {7, 0xFFFFFFFFu}, {8, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PYXKM_GetMaxCryptoKeySize(c.kind), c.maxSize) << c.kind;
        EXPECT_EQ(PYXKM_IsKRBGenerationAllowed(c.kind), 0) << c.kind;
    }
}

TEST(KMPolicy, Traced) {
    kmtest::TraceCapture trace;
    PYXKM_GetMaxCryptoKeySize(1);
    PYXKM_IsKRBGenerationAllowed(1);
    EXPECT_EQ(trace.ours(), (std::vector<std::string>{
                                "KMCMS_GetMaxCryptoKeySize(PYXKM_CryptoAlgorithm)",
                                "KMCMS_GetMaxCryptoKeySize(PYXKM_CryptoAlgorithm)",
                                "KMCMS_IsKRBGenerationAllowed(PYXKM_CryptoAlgorithm)",
                                "KMCMS_IsKRBGenerationAllowed(PYXKM_CryptoAlgorithm)"}));
}

TEST(KMTrace, StartTakesEverythingAndStopEnds) {
    pyxtest::TempDir dir;
    std::string file = dir.file("t.trc");
    ASSERT_EQ(PYXKM_StartTrace("any", file.c_str(), 0, 0), 0);
    PYXTrace* t = PYXTrace::s_defaultTracePtr;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getComponentFilter(), ~0UL);
    EXPECT_EQ(t->getEventFilter(), ~0UL);
    EXPECT_EQ(t->getFileSize(), PYXTrace::defaultFileSize);
    EXPECT_EQ(t->getFileCount(), PYXTrace::defaultFileCount);
    EXPECT_EQ(PYXKM_StopTrace(), 1);
    EXPECT_FALSE(t->isOn());
    EXPECT_EQ(PYXKM_StartTrace("any", "/nonexistent/dir/t.trc", 0, 0), 1);
    EXPECT_EQ(PYXKM_StartTrace("any", nullptr, 0, 0), 1);
    PYXKM_StopTrace();
}

TEST(KMFiles, ExistenceTest) {
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("f"), "");
    EXPECT_TRUE(kmglobal::fileExists(dir.file("f").c_str()));
    EXPECT_TRUE(kmglobal::fileExists(dir.path().c_str()));
    EXPECT_FALSE(kmglobal::fileExists(dir.file("g").c_str()));
    EXPECT_FALSE(kmglobal::fileExists(nullptr));
}

}  // namespace
