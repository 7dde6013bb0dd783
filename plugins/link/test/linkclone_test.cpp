// Clone choice and failover on a queue whose request road is a stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "linkqueue.h"
#include "linktestadapter.h"
#include "qvltest.h"
#include "testsupport.h"

namespace {

// A queue of n clones whose road answers what results[clone] says and
// counts the requests each clone got.
struct TestQueue {
    std::unique_ptr<link_queue> q{new link_queue};
    std::vector<link_clone> clones;
    static thread_local TestQueue* current;
    std::vector<int> results;
    std::vector<std::atomic<int>> served;

    explicit TestQueue(int n, int selection = 0, int retry_timer = 100)
        : clones(static_cast<size_t>(n)),
          results(static_cast<size_t>(n), 0),
          served(static_cast<size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            link_connection_create(&clones[i].connection, ("c" + std::to_string(i)).c_str(), 1);
            served[i] = 0;
        }
        q->clones = clones.data();
        q->clone_count = n;
        q->selection = selection;
        q->retry_timer = retry_timer;
        q->road = &TestQueue::road;
        std::snprintf(q->affinity_name, sizeof q->affinity_name, "%s", "sesessionid");
        current = this;
    }
    ~TestQueue() {
        for (link_clone& c : clones) link_connection_destroy(c.connection);
    }
    int index_of(link_connection* c) const {
        for (size_t i = 0; i < clones.size(); ++i)
            if (clones[i].connection == c)
                return static_cast<int>(i);
        return -1;
    }
    static int road(link_connection* c, qvl_request_stub*, qvl_servlet_data*, qvl_logger*) {
        int i = current->index_of(c);
        ++current->served[i];
        return current->results[i];
    }
    void fail(int i, time_t ago = 0) {
        clones[i].failed = 1;
        clones[i].failed_at = time(nullptr) - ago;
    }
    std::vector<int> counts() const {
        std::vector<int> v;
        for (const auto& s : served) v.push_back(s.load());
        return v;
    }
};
thread_local TestQueue* TestQueue::current = nullptr;

std::string hex_key(const std::string& key) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : key) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

TEST(LinkHash, Lookup2MatchesAnIndependentImplementation) {
    // Every tail length and several 12-byte blocks. The peer takes bytes as
    // signed, so it is asked about the bytes a session id holds.
    std::vector<std::string> keys;
    for (size_t n = 1; n <= 40; ++n) {
        std::string k;
        for (size_t i = 0; i < n; ++i)
            k.push_back(static_cast<char>(0x21 + (i * 37 + n * 11) % 94));
        keys.push_back(k);
    }
    keys.push_back("Four score and seven years ago");
    keys.push_back("0123456789ABCDEF01234567");
    std::string command =
        "perl -MDigest::JHash=jhash -e 'printf(\"%08x\\n\", jhash(pack(\"H*\", $_))) for @ARGV'";
    for (const std::string& k : keys) command += " " + hex_key(k);
    std::string output;
    ASSERT_EQ(pyxtest::run(command, &output), 0) << "the peer (libdigest-jhash-perl) is missing";
    std::vector<std::string> expected;
    for (size_t at = 0; at + 9 <= output.size(); at += 9) expected.push_back(output.substr(at, 8));
    ASSERT_EQ(expected.size(), keys.size()) << output;
    for (size_t i = 0; i < keys.size(); ++i) {
        char mine[9];
        std::snprintf(mine, sizeof mine, "%08x",
                      lookup2(reinterpret_cast<const unsigned char*>(keys[i].data()),
                              static_cast<std::uint32_t>(keys[i].size()), 0));
        EXPECT_EQ(mine, expected[i]) << "key " << pyxtest::hex(keys[i]);
    }
    // Bytes above 0x7f count as unsigned: not what the signed reading gives.
    const auto* high = reinterpret_cast<const unsigned char*>("\x77\x9c");
    EXPECT_EQ(lookup2(high, 2, 0), 0xbd12b51fu);
    EXPECT_NE(lookup2(high, 2, 0), 0x149b5775u);
    // The later rounds chain through the previous hash.
    const auto* four = reinterpret_cast<const unsigned char*>("Four score and seven years ago");
    EXPECT_EQ(lookup2(four, 30, 0), 0x50f2424bu);
    EXPECT_EQ(lookup2(four, 30, 0x50f2424bu), lookup2(four, 30, lookup2(four, 30, 0)));
    EXPECT_NE(lookup2(four, 30, 1), lookup2(four, 30, 0));
}

// The clone each of the five rounds points at for this id among n clones.
std::vector<int> rounds(const std::string& id, int n) {
    std::vector<int> v;
    std::uint32_t h = 0;
    for (int i = 0; i < 5; ++i) {
        h = lookup2(reinterpret_cast<const unsigned char*>(id.data()),
                    static_cast<std::uint32_t>(id.size()), h);
        v.push_back(static_cast<int>(h % static_cast<unsigned>(n)));
    }
    return v;
}

// The first id "s<number>" whose rounds start as want.
std::string id_with_rounds(const std::vector<int>& want, int n) {
    for (int i = 0; i < 100000; ++i) {
        std::string id = "s" + std::to_string(i);
        std::vector<int> r = rounds(id, n);
        if (std::equal(want.begin(), want.end(), r.begin()))
            return id;
    }
    return "";
}

TEST(LinkClone, AffinityFollowsTheHash) {
    TestQueue t(3);
    t.q->keep_affinity = 1;
    Capture log;
    for (const std::string id : {"ABCDEF", "session-2", "0123456789abcdefghijklmn"}) {
        int first = rounds(id, 3)[0];
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(find_clone(t.q.get(), id.data(), static_cast<int>(id.size()), log.sink()),
                      first)
                << id;
    }
    log.clear();
    find_clone(t.q.get(), "ABCDEF", 6, log.sink());
    EXPECT_EQ(log.text(), "find_clone: session ABCDEF affinity clone " +
                              std::to_string(rounds("ABCDEF", 3)[0]) + "\n");
}

TEST(LinkClone, AffinityTriesFiveRoundsThenTheNextClone) {
    struct Case {
        const char* name;
        std::vector<int> rounds;  // where the first rounds of the id point
        int expected;
        bool walked;  // the clone+1 walk was needed
    };
    const std::vector<Case> cases = {
        {"second round lands on the healthy clone", {0, 1}, 1, false},
        {"fifth round lands on the healthy clone", {0, 0, 0, 0, 1}, 1, false},
        {"all five rounds miss", {0, 0, 0, 0, 0}, 1, true},
    };
    for (const Case& c : cases) {
        TestQueue t(2);
        t.q->keep_affinity = 1;
        t.fail(0);  // inside its retry time
        std::string id = id_with_rounds(c.rounds, 2);
        ASSERT_FALSE(id.empty()) << c.name;
        Capture log;
        EXPECT_EQ(find_clone(t.q.get(), id.data(), static_cast<int>(id.size()), log.sink()),
                  c.expected)
            << c.name;
        std::string want = c.walked ? "find_clone: using clone+1 algorithm\n" : "";
        want += "find_clone: session " + id + " affinity clone 1\n";
        EXPECT_EQ(log.text(), want) << c.name;
    }
}

TEST(LinkClone, RoundRobinSpreadsEvenly) {
    TestQueue t(3);
    std::vector<int> got(3, 0);
    for (int i = 0; i < 300; ++i) ++got[find_clone(t.q.get(), nullptr, 0, nullptr)];
    EXPECT_EQ(got, (std::vector<int>{100, 100, 100}));

    t.fail(1);
    got.assign(3, 0);
    for (int i = 0; i < 300; ++i) ++got[find_clone(t.q.get(), nullptr, 0, nullptr)];
    EXPECT_EQ(got[1], 0) << "a failed clone inside its retry time is skipped";
    EXPECT_EQ(got[0] + got[2], 300);
    EXPECT_GE(got[0], 100);
    EXPECT_GE(got[2], 100);

    Capture log;
    find_clone(t.q.get(), nullptr, 0, log.sink());
    EXPECT_TRUE(shape_match(log.text(), "find_clone: session (null) round robin clone {9}\n"))
        << log.text();
}

TEST(LinkClone, RoundRobinUnderManyThreads) {
    TestQueue t(3);
    std::vector<std::thread> threads;
    std::vector<std::vector<int>> got(8, std::vector<int>(3, 0));
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 3000; ++i) ++got[k][find_clone(t.q.get(), nullptr, 0, nullptr)];
        });
    for (auto& th : threads) th.join();
    std::vector<int> total(3, 0);
    for (const auto& g : got)
        for (int i = 0; i < 3; ++i) total[i] += g[i];
    EXPECT_EQ(total, (std::vector<int>{8000, 8000, 8000})) << "the counter moves atomically";
}

TEST(LinkClone, RoundRobinNeverMissesAHealthyCloneUnderLoad) {
    TestQueue t(2);
    t.fail(0);
    std::atomic<int> missed{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
                if (find_clone(t.q.get(), nullptr, 0, nullptr) != 1)
                    ++missed;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(missed.load(), 0) << "other requests moving the counter";
}

TEST(LinkClone, RandomWithEveryCloneFailed) {
    TestQueue t(3, 1);
    for (int i = 0; i < 3; ++i) t.fail(i);
    Capture log;
    EXPECT_EQ(find_clone(t.q.get(), nullptr, 0, log.sink()), -1);
    EXPECT_EQ(log.text(), "find_clone: session (null) random clone -1\n");

    FakeAdapter a;
    log.clear();
    EXPECT_EQ(internal_sei_mediate_service(t.q.get(), &a.stub, nullptr, log.sink()), 1);
    EXPECT_EQ(log.text(),
              "find_clone: session (null) random clone -1\n"
              "internal_sei_mediate_service: Could not locate a clone\n");
    EXPECT_EQ(t.counts(), (std::vector<int>{0, 0, 0}));
}

TEST(LinkClone, RandomReachesEveryHealthyClone) {
    TestQueue t(4, 1);
    t.fail(2);
    std::vector<int> got(4, 0);
    for (int i = 0; i < 400; ++i) ++got[find_clone(t.q.get(), nullptr, 0, nullptr)];
    EXPECT_EQ(got[2], 0);
    EXPECT_GT(got[0], 0);
    EXPECT_GT(got[1], 0);
    EXPECT_GT(got[3], 0);
}

TEST(LinkClone, FailedCloneIsProbedOnceAfterItsRetryTime) {
    TestQueue t(2, 0, 30);
    t.fail(0, 31);
    EXPECT_EQ(clone_is_available(t.q.get(), 0), 0) << "the probe is granted";
    EXPECT_EQ(t.clones[0].probing, 1);
    EXPECT_EQ(clone_is_available(t.q.get(), 0), -1) << "one probe at a time";

    // The probe's answer decides.
    FakeAdapter a;
    t.q->selection = 0;
    t.clones[0].probing = 0;
    t.results = {QVL_SUCCESS, QVL_SUCCESS};
    EXPECT_EQ(mediate_service_to_clone(0, t.q.get(), &a.stub, nullptr, nullptr), 0);
    EXPECT_EQ(t.clones[0].failed, 0) << "a good probe heals the clone";
    t.fail(0, 31);
    t.results[0] = QVL_FAILURE;
    ASSERT_EQ(clone_is_available(t.q.get(), 0), 0);
    EXPECT_EQ(mediate_service_to_clone(0, t.q.get(), &a.stub, nullptr, nullptr), 1);
    EXPECT_EQ(t.clones[0].failed, 1);
    EXPECT_EQ(t.clones[0].probing, 0);
    EXPECT_LE(time(nullptr) - t.clones[0].failed_at, 1) << "failed again from now";
}

TEST(LinkClone, FailoverAndFailureMarks) {
    struct Case {
        const char* name;
        int clones;
        std::vector<int> results;
        int retry_timer;
        int expected;
        std::vector<int> served;
        std::vector<int> failed;
    };
    const std::vector<Case> cases = {
        {"one clone is never marked failed", 1, {1}, 100, 1, {1}, {0}},
        {"a clone that cannot be reached hands over", 2, {8, 0}, 100, 0, {1, 1}, {1, 0}},
        {"another failure is not sent again", 2, {1, 0}, 100, 1, {1, 0}, {1, 0}},
        {"a web-server failure counts as success", 2, {10, 0}, 100, 0, {1, 0}, {0, 0}},
        {"every clone down: each tried once", 3, {8, 8, 8}, 100, 8, {1, 1, 1}, {1, 1, 1}},
        {"a retry time shorter than a connect cycle", 3, {8, 8, 8}, 0, 8, {1, 1, 1}, {1, 1, 1}},
        {"one clone that cannot be reached", 1, {8}, 100, 8, {1}, {0}},
    };
    for (const Case& c : cases) {
        TestQueue t(c.clones, 0, c.retry_timer);
        t.q->rr_counter = static_cast<std::uint32_t>(c.clones - 1);  // the next pick is clone 0
        t.results = c.results;
        FakeAdapter a;
        EXPECT_EQ(internal_sei_mediate_service(t.q.get(), &a.stub, nullptr, nullptr), c.expected)
            << c.name;
        EXPECT_EQ(t.counts(), c.served) << c.name;
        std::vector<int> failed;
        for (const link_clone& cl : t.clones) failed.push_back(cl.failed);
        EXPECT_EQ(failed, c.failed) << c.name;
    }
    // A single clone that failed takes the next request again.
    TestQueue one(1);
    one.results = {1};
    FakeAdapter a;
    internal_sei_mediate_service(one.q.get(), &a.stub, nullptr, nullptr);
    one.results = {0};
    EXPECT_EQ(internal_sei_mediate_service(one.q.get(), &a.stub, nullptr, nullptr), 0);
    EXPECT_EQ(one.counts(), std::vector<int>{2});
}

TEST(LinkClone, SessionIdFromTheCookieKeepsItsLastCharacters) {
    TestQueue t(3);
    t.q->keep_affinity = 1;
    t.q->sessionid_length = 5;
    FakeAdapter a;
    a.set_headers({{"Cookie", "other=1; sesessionid=prefix12345"}});
    Capture log;
    EXPECT_EQ(internal_sei_mediate_service(t.q.get(), &a.stub, nullptr, log.sink()), 0);
    int expected = rounds("12345", 3)[0];
    EXPECT_EQ(t.served[expected].load(), 1);
    EXPECT_EQ(log.records().front().second,
              "find_clone: session 12345 affinity clone " + std::to_string(expected) + "\n");

    // Without the cookie, the URL parameter.
    FakeAdapter b;
    b.stub.req_uri = "/servlet/x;jsessionid=zz12345";
    log.clear();
    internal_sei_mediate_service(t.q.get(), &b.stub, nullptr, log.sink());
    EXPECT_EQ(t.served[expected].load(), 2);
}

TEST(LinkClone, RetryTimerDefault) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> props;
        int clones;
        int timer;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"not set: clones x attempts x 120 + 10",
         {{"qvl.connection.inet.retries", "1"}},
         2,
         250,
         "init_se_retry_props: retry_timer not set - default calculated to 250 seconds.\n"
         "Retry props: 1, 1, 250\n"},
        {"set",
         {{"qvl.failure.retry_timer", "7"}, {"qvl.connection.inet.retries", "3"}},
         2,
         7,
         "Retry props: 3, 1, 7\n"},
        {"negative attempts",
         {{"qvl.connection.inet.retries", "-2"}},
         2,
         120,
         "hv_set_con_retries: Invalid params ( -2, 1 ), reverting to defaults.\n"
         "init_se_retry_props: retry_timer not set - default calculated to 120 seconds.\n"
         "Retry props: -2, 1, 120\n"},
    };
    for (const Case& c : cases) {
        qvl_props* props = make_store(c.props);
        link_queue q;
        Capture log;
        EXPECT_EQ(init_se_retry_props(&q, props, c.clones, log.sink()), 0) << c.name;
        EXPECT_EQ(q.retry_timer, c.timer) << c.name;
        std::string got;
        for (const auto& r : log.records())
            if (r.second.compare(0, 12, "get_property") != 0)
                got += r.second;
        EXPECT_EQ(got, c.log) << c.name;
        destroy_properties(props, nullptr);
    }
    hv_set_con_retries(1, 1, nullptr);
}

}  // namespace
