// A password change of a database of three files, killed at each of its
// writes and removals and at random moments: afterwards exactly one of the
// two passwords opens all three files, for readers as for writers, and
// every record reads back whole.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "dbfiletestutil.h"
#include "filedbtesthooks.h"
#include "pyxasnutility.h"

namespace {

typedef PYXDBConnectInfo CI;

// label -> DER of the whole record, per table.
struct Contents {
    std::map<std::string, std::string> keys, keyPairs, crls;
    bool operator==(const Contents& o) const {
        return keys == o.keys && keyPairs == o.keyPairs && crls == o.crls;
    }
};

std::string label_of(const PYXASNLabelString& l) {
    return PYXASNUtility::getAsString(l).c_str();
}

template <class Record, class Next>
void read_table(PYXDBManager& m, PYXDBIterator* raw, Next next,
                std::map<std::string, std::string>& out) {
    std::unique_ptr<PYXDBIterator> it(raw);
    for (;;) {
        std::unique_ptr<Record> r((m.*next)(*it));
        if (!r)
            break;
        out[label_of(r->label)] = dbtest::der(*r);
    }
}

Contents read_all(PYXDBManager& m) {
    Contents c;
    read_table<PYXASNKeyRecord>(m, m.getKeyIterator(), &PYXDBManager::getKeyNextRecord, c.keys);
    read_table<PYXASNKeyPairRecord>(m, m.getKeyPairIterator(),
                                    &PYXDBManager::getKeyPairNextRecord, c.keyPairs);
    read_table<PYXASNCRLRecord>(m, m.getCRLIterator(), &PYXDBManager::getCRLNextRecord, c.crls);
    return c;
}

// Files of the directory whose names hold the text.
int files_with(const std::string& dir, const std::string& text) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) n += std::string(e->d_name).find(text) != std::string::npos;
    closedir(d);
    return n;
}

struct PasswordCrashTest : ::testing::Test {
    pyxtest::TempDir dir;
    std::string base = dir.file("db");
    Contents expected;
    std::string current = "first";

    CI::FILE info(CI::ConnectType type, CI::AccessMode mode, const std::string& pw) const {
        return CI::FILE(base.c_str(), dbtest::view(pw), type, mode, nullptr, ".kdb", ".rdb",
                        ".crl");
    }

    void SetUp() override {
        std::unique_ptr<PYXDBManager> m(PYXDBManager::connectDB(
            info(CI::CONNECT_CREATE, CI::ACCESS_READWRITE, current)));
        for (int i = 0; i < 3; ++i)
            m->insertKey(*dbtest::key_record(
                dbtest::make_certificate(dir.path(), "c" + std::to_string(i),
                                         "/CN=password " + std::to_string(i)),
                "key " + std::to_string(i)));
        std::string key = dbtest::encrypted_key(dir.path());
        for (int i = 0; i < 2; ++i)
            m->insertKeyPair(*dbtest::key_pair_record(
                dbtest::make_request(dir.path(), "q" + std::to_string(i),
                                     "/CN=request " + std::to_string(i)),
                key, "pair " + std::to_string(i)));
        dbtest::TestCA ca(dir.path(), "ca");
        for (int i = 0; i < 2; ++i)
            m->insertCRL(*dbtest::crl_record(ca.crl(), "crl " + std::to_string(i)));
        expected = read_all(*m);
        ASSERT_EQ(3u, expected.keys.size());
        ASSERT_EQ(2u, expected.keyPairs.size());
        ASSERT_EQ(2u, expected.crls.size());
    }

    // One child changes the password; stopAt > 0 stops it at that write,
    // killAfterUs >= 0 kills it that long after it starts the change.
    // Answers how long the change ran when nothing stopped it.
    std::chrono::microseconds round(std::uint64_t stopAt, int killAfterUs) {
        std::string next = current == "first" ? "second" : "first";
        int ready[2];
        EXPECT_EQ(0, ::pipe(ready));
        pid_t pid = fork();
        EXPECT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            int rc = 3;
            try {
                std::unique_ptr<PYXDBManager> m(PYXDBManager::connectDB(
                    info(CI::CONNECT_OPEN, CI::ACCESS_READWRITE, current)));
                filedbtest::setStopAtWrite(stopAt);
                char c = 'r';
                if (::write(ready[1], &c, 1) == 1) {
                    m->setDBPassword(dbtest::view(current), dbtest::view(next), 0);
                    rc = 0;
                }
            } catch (const PYXException& e) {
                std::fprintf(stderr, "child: %d %s\n", e.getError(), e.getMessage().c_str());
            }
            _exit(rc);
        }
        ::close(ready[1]);
        char c = 0;
        EXPECT_EQ(1, ::read(ready[0], &c, 1)) << "the child could not open the database";
        ::close(ready[0]);
        auto started = std::chrono::steady_clock::now();
        if (killAfterUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        EXPECT_EQ(pid, waitpid(pid, &status, 0));
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - started);
        EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                    (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
            << "child died otherwise: " << status;
        check(next, stopAt, killAfterUs);
        return took;
    }

    // Exactly one password opens the database, a reader first (which puts
    // the files right), then a writer; the records are all there.
    void check(const std::string& next, std::uint64_t stopAt, int killAfterUs) {
        std::string opened;
        for (CI::AccessMode mode : {CI::ACCESS_READONLY, CI::ACCESS_READWRITE}) {
            int opens = 0;
            for (const std::string& pw : {current, next}) {
                std::unique_ptr<PYXDBManager> m;
                int code = dbtest::code_of([&] {
                    m.reset(PYXDBManager::connectDB(info(CI::CONNECT_OPEN, mode, pw)));
                });
                if (code == PYXDB_ERR_INVALID_DB_PASSWORD)
                    continue;
                ASSERT_EQ(0, code) << "stop " << stopAt << " kill " << killAfterUs;
                ++opens;
                opened = pw;
                EXPECT_TRUE(read_all(*m) == expected) << "stop " << stopAt << " kill "
                                                      << killAfterUs;
            }
            ASSERT_EQ(1, opens) << "stop " << stopAt << " kill " << killAfterUs << " mode "
                                << mode;
            EXPECT_EQ(0, files_with(dir.path(), ".jnl"));
            // A kill before any journal named it leaves a marker for the next change.
            EXPECT_GE(1, files_with(dir.path(), ".grp."));
        }
        current = opened;
    }
};

TEST_F(PasswordCrashTest, OnePasswordOpensAllThreeFilesAfterEveryKill) {
    // An undisturbed change first, also to learn how long one takes.
    std::string before = current;
    std::chrono::microseconds took = round(0, -1);
    ASSERT_NE(before, current);
    // Stopped at each write and removal in turn, past the last one.
    int rounds = 0;
    for (std::uint64_t stop = 1; stop <= 24 && !HasFailure(); ++stop, ++rounds) round(stop, -1);
    std::mt19937 rng(36);
    int span = static_cast<int>(took.count() * 5 / 4) + 1;
    for (; rounds < 200 && !HasFailure(); ++rounds) round(0, static_cast<int>(rng() % span));
    // An undisturbed change leaves nothing of the killed ones behind.
    round(0, -1);
    EXPECT_EQ(0, files_with(dir.path(), ".grp."));
}

}  // namespace
