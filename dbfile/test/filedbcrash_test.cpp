// Crash safety: a child changes a key file and is killed at random moments
// and at each of its writes and renames; every change that returned must be
// there afterwards, the one in flight wholly or not at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "dbfiletestutil.h"
#include "filedbkeystorage.h"
#include "filedbtesthooks.h"
#include "pyxasnutility.h"

using KU = PYXDBManager::KeyUniqueIndex;

namespace {

const std::string kPassword = "pw";

struct Pool {
    std::vector<std::string> certs;  // the last one needs a longer slot
};

std::string label_of(const PYXASNKeyRecord& r) {
    return PYXASNUtility::getAsString(r.label).c_str();
}

// "id:label,..." in ID order.
std::string state_of(FileDBKeyStorage& s) {
    std::map<std::uint32_t, std::string> m;
    FileDBIterator it(FileDBKeyStorage::getClassName());
    for (;;) {
        std::unique_ptr<PYXASNKeyRecord> r(s.getRecordAt(it));
        if (!r)
            break;
        m[PYXDBUtility::asnToRecordID(r->recordID)] = label_of(*r);
        it.advance();
    }
    std::string out;
    for (const auto& e : m) out += std::to_string(e.first) + ":" + e.second + ",";
    return out;
}

std::string describe(const std::map<std::uint32_t, std::pair<std::string, std::size_t>>& m) {
    std::string out;
    for (const auto& e : m) out += std::to_string(e.first) + ":" + e.second.first + ",";
    return out;
}

void log_line(int fd, const std::string& line) {
    std::string l = line + "\n";
    ssize_t ignored = ::write(fd, l.data(), l.size());
    (void)ignored;
}

// The child's random mix; logs "B <state if done>" before and "C <state>"
// after each change.
[[noreturn]] void child(const std::string& file, const std::string& logPath, const Pool& pool,
                        unsigned seed, std::uint64_t stopAt, int operations) {
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    filedbtest::setStopAtWrite(stopAt);
    std::mt19937 rng(seed);
    PYXDBConnectInfo::FILE rw = dbtest::info(kPassword);
    PYXConstString name(file.c_str());
    FileDBKeyStorage* s = FileDBKeyStorage::connectFile(rw, name);
    // id -> (label, certificate), rebuilt from the file.
    std::map<std::uint32_t, std::pair<std::string, std::size_t>> present;
    {
        FileDBIterator it(FileDBKeyStorage::getClassName());
        for (;;) {
            std::unique_ptr<PYXASNKeyRecord> r(s->getRecordAt(it));
            if (!r)
                break;
            std::string der = dbtest::der(r->getCertificate());
            std::size_t c = 0;
            while (c < pool.certs.size() && pool.certs[c] != der) ++c;
            present[PYXDBUtility::asnToRecordID(r->recordID)] = {label_of(*r), c};
            it.advance();
        }
    }
    for (int n = 0; n < operations; ++n) {
        int op = static_cast<int>(rng() % 10);
        std::vector<std::size_t> unused;
        for (std::size_t c = 0; c < pool.certs.size(); ++c) {
            bool used = false;
            for (const auto& e : present) used |= e.second.second == c;
            if (!used)
                unused.push_back(c);
        }
        std::string tag =
            std::to_string(seed) + "s" + std::to_string(stopAt) + "n" + std::to_string(n);
        if ((op < 4 || present.empty()) && !unused.empty()) {
            std::size_t c = unused[rng() % unused.size()];
            if (op == 0 && !unused.empty() && unused.back() == pool.certs.size() - 1)
                c = pool.certs.size() - 1;  // forces a resize when the slot is short
            auto next = present;
            next[s->getLastRecordID() + 1] = {"i" + tag, c};
            log_line(log, "B " + describe(next));
            s->insertRecord(*dbtest::key_record(pool.certs[c], "i" + tag));
            present = next;
        } else if (op < 6 && !present.empty()) {
            auto at = present.begin();
            std::advance(at, rng() % present.size());
            auto next = present;
            next[at->first].first = "u" + tag;
            log_line(log, "B " + describe(next));
            auto r = dbtest::key_record(pool.certs[at->second.second], "u" + tag);
            PYXDBUtility::recordIDToASN(at->first, r->recordID);
            s->updateRecordByIndex(KU::RECORD_ID, *r);
            present = next;
        } else if (op < 9 && !present.empty()) {
            auto at = present.begin();
            std::advance(at, rng() % present.size());
            auto next = present;
            next.erase(at->first);
            log_line(log, "B " + describe(next));
            PYXASNInteger id;
            PYXDBUtility::recordIDToASN(at->first, id);
            s->deleteRecordByIndex(KU::RECORD_ID, id);
            present = next;
        } else {
            // A purging close and a new open.
            log_line(log, "B " + describe(present));
            FileDBKeyStorage::disconnect(s, false);
            s = FileDBKeyStorage::connectFile(rw, name);
        }
        log_line(log, "C " + describe(present));
    }
    FileDBKeyStorage::disconnect(s, false);
    _exit(0);
}

struct Outcome {
    std::string committed;
    bool pending = false;  // a change was in flight
    std::string inFlight;
};

// Before its first change the child holds what the file held.
Outcome read_log(const std::string& path, const std::string& before) {
    std::istringstream in(pyxtest::read_file(path));
    Outcome o;
    o.committed = before;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2)
            continue;
        if (line[0] == 'B') {
            o.inFlight = line.substr(2);
            o.pending = true;
        } else {
            o.committed = line.substr(2);
            o.pending = false;
        }
    }
    return o;
}

struct CrashTest : ::testing::Test {
    pyxtest::TempDir dir;
    Pool pool;
    std::string file = dir.file("f.kdb");
    std::string committed;

    void SetUp() override {
        for (int i = 0; i < 6; ++i)
            pool.certs.push_back(dbtest::make_certificate(dir.path(), "c" + std::to_string(i),
                                                          "/CN=crash " + std::to_string(i)));
        std::string sans = "subjectAltName=DNS:big0.example.test";
        for (int i = 1; i < 300; ++i) sans += ",DNS:big" + std::to_string(i) + ".example.test";
        pool.certs.push_back(
            dbtest::make_certificate(dir.path(), "big", "/CN=big", "-addext '" + sans + "'"));
        FileDBKeyStorage::newFile(dbtest::info(kPassword), PYXConstString(file.c_str()));
    }

    // Runs one child; kill_after_ms < 0 lets it run (to its seam).
    void round(unsigned seed, std::uint64_t stopAt, int killAfterUs, int operations) {
        std::string logPath = dir.file("log" + std::to_string(seed) + "_" + std::to_string(stopAt));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                child(file, logPath, pool, seed, stopAt, operations);
            } catch (const PYXException& e) {
                std::fprintf(stderr, "child: %d %s\n", e.getError(), e.getMessage().c_str());
            } catch (...) {
                std::fprintf(stderr, "child: unknown exception\n");
            }
            _exit(3);
        }
        if (killAfterUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                    (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
            << "child died otherwise: " << status;
        Outcome o = read_log(logPath, committed);
        // A reader first: it puts the file right as a writer would.
        for (auto mode : {PYXDBConnectInfo::ACCESS_READONLY, PYXDBConnectInfo::ACCESS_READWRITE}) {
            PYXDBConnectInfo::FILE i = dbtest::info(kPassword, mode);
            FileDBKeyStorage* s = nullptr;
            int code = dbtest::code_of(
                [&] { s = FileDBKeyStorage::connectFile(i, PYXConstString(file.c_str())); });
            ASSERT_EQ(0, code) << "seed " << seed << " stop " << stopAt << " mode " << mode;
            std::string now = state_of(*s);
            FileDBKeyStorage::disconnect(s, false);
            EXPECT_TRUE(now == o.committed || (o.pending && now == o.inFlight))
                << "seed " << seed << " stop " << stopAt << "\n now:       " << now
                << "\n committed: " << o.committed << "\n in flight: " << o.inFlight << "\n log:\n"
                << pyxtest::read_file(logPath);
            committed = now;
        }
        EXPECT_FALSE(FileDBBinaryFile::exists((file + ".jnl").c_str()));
    }
};

TEST_F(CrashTest, StoppedAtEachWriteAndRename) {
    // The same short mix each time, stopped one write later each round.
    for (std::uint64_t stop = 1; stop <= 90 && !HasFailure(); ++stop) round(7, stop, -1, 8);
}

TEST_F(CrashTest, KilledAtRandomMoments) {
    std::mt19937 rng(2024);
    for (unsigned r = 0; r < 16 && !HasFailure(); ++r)
        round(100 + r, 0, static_cast<int>(rng() % 40000), 40);
}

}  // namespace
