#include "platshm.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testsupport.h"

using namespace pyxplat;

namespace {

// Runs fn in a child process that ends with _exit(fn()) and answers its exit code.
template <typename F>
int in_child(F fn) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ShmFixture : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

}  // namespace

TEST_F(ShmFixture, NamesAreChecked) {
    struct Case {
        const char* name;
        const char* value;
        int expected;
    } cases[] = {
        {"slash", "A/B", EINVAL},
        {"empty", "", EINVAL},
        {"missing", "NOSUCH", ENOENT},
    };
    for (const Case& c : cases) {
        SharedMemory* m = nullptr;
        EXPECT_EQ(c.expected, shm_open(c.value, &m)) << c.name;
    }
}

TEST_F(ShmFixture, CreatorAndOpenerShareBytesUntilTheLastClose) {
    SharedMemory* a = nullptr;
    bool created = false;
    ASSERT_EQ(0, shm_create("T1", 1000, &a, &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(1000u, shm_size(a));
    std::memcpy(shm_address(a), "hello", 6);

    // Another process sees the bytes and adds its own.
    EXPECT_EQ(0, in_child([] {
                  SharedMemory* b = nullptr;
                  if (shm_open("T1", &b) != 0)
                      return 1;
                  int rc = std::strcmp(static_cast<char*>(shm_address(b)), "hello") == 0 ? 0 : 2;
                  std::memcpy(static_cast<char*>(shm_address(b)) + 10, "child", 6);
                  shm_close(b);
                  return rc;
              }));
    EXPECT_STREQ("child", static_cast<char*>(shm_address(a)) + 10);

    SharedMemory* again = nullptr;
    ASSERT_EQ(0, shm_create("T1", 10, &again, &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(EINVAL, shm_create("T1", 5000, &again, &created)) << "cannot grow";
    shm_close(again);
    shm_close(a);
    SharedMemory* gone = nullptr;
    EXPECT_EQ(ENOENT, shm_open("T1", &gone));
}

TEST_F(ShmFixture, AReadOnlyOpenerSeesWritesButCannotWrite) {
    SharedMemory* writer = nullptr;
    ASSERT_EQ(0, shm_create("T3", 64, &writer));
    SharedMemory* reader = nullptr;
    ASSERT_EQ(0, shm_open("T3", &reader, true));
    EXPECT_EQ(64u, shm_size(reader));
    std::memcpy(shm_address(writer), "live", 5);
    EXPECT_STREQ("live", static_cast<char*>(shm_address(reader)));
    EXPECT_DEATH(std::memcpy(shm_address(reader), "x", 1), "");

    // The reader alone keeps the object, as a writer would.
    shm_close(writer);
    SharedMemory* again = nullptr;
    ASSERT_EQ(0, shm_open("T3", &again));
    EXPECT_STREQ("live", static_cast<char*>(shm_address(again)));
    shm_close(again);
    shm_close(reader);
    EXPECT_EQ(ENOENT, shm_open("T3", &again));
}

TEST_F(ShmFixture, AnObjectWhoseHoldersDiedIsGone) {
    ASSERT_EQ(0, in_child([] {
                  SharedMemory* m = nullptr;
                  return shm_create("T2", 64, &m) == 0 ? 0 : 1;  // ends without closing
              }));
    SharedMemory* m = nullptr;
    EXPECT_EQ(ENOENT, shm_open("T2", &m));
    bool created = false;
    ASSERT_EQ(0, shm_create("T2", 64, &m, &created));
    EXPECT_TRUE(created);
    shm_close(m);
}

TEST_F(ShmFixture, NamedMutexIsRecursiveOwnedAndPassedOnWhenAbandoned) {
    NamedMutex* m = nullptr;
    ASSERT_EQ(0, named_mutex_create("M1", &m));
    ASSERT_EQ(0, named_mutex_lock(m));
    ASSERT_EQ(0, named_mutex_lock(m));
    // Held here: another process cannot take it, nor release it.
    EXPECT_EQ(0, in_child([] {
                  NamedMutex* c = nullptr;
                  if (named_mutex_open("M1", &c) != 0)
                      return 1;
                  return named_mutex_unlock(c) == EPERM ? 0 : 2;
              }));
    EXPECT_EQ(0, named_mutex_unlock(m));
    EXPECT_EQ(0, named_mutex_unlock(m));

    // A child that ends while holding it leaves it abandoned to the next taker.
    ASSERT_EQ(0, in_child([] {
                  NamedMutex* c = nullptr;
                  if (named_mutex_open("M1", &c) != 0)
                      return 1;
                  return named_mutex_lock(c) == 0 ? 0 : 2;
              }));
    bool abandoned = false;
    ASSERT_EQ(0, named_mutex_lock(m, &abandoned));
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(0, named_mutex_unlock(m));
    EXPECT_EQ(0, named_mutex_close(m));
}
