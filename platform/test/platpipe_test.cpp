#include "platpipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platerror.h"
#include "platevent.h"
#include "platwait.h"
#include "testsupport.h"

using namespace pyxplat;

namespace {

using pyxtest::Clock;
using pyxtest::elapsed_ms;

std::string pipe_name(const std::string& name) {
    return "\\\\.\\pipe\\" + name;
}

std::string mode_of(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    char buf[8];
    snprintf(buf, sizeof buf, "%o", st.st_mode & 07777);
    return buf;
}

struct PipeFixture : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    std::deque<Overlapped> operations;  // outlive the pipes closed in TearDown
    std::vector<Pipe*> pipes;
    std::vector<Event*> events;

    void TearDown() override {
        for (Pipe* p : pipes) pipe_close(p);
        for (Event* e : events) event_close(e);
    }
    Pipe* serve(const std::string& name, std::uint32_t maxInstances = kPipeUnlimitedInstances,
                std::uint32_t timeoutMs = 1000) {
        Pipe* p = nullptr;
        EXPECT_EQ(0, pipe_create(&p, pipe_name(name).c_str(), maxInstances, timeoutMs));
        if (p)
            pipes.push_back(p);
        return p;
    }
    Pipe* open_client(const std::string& name) {
        Pipe* p = nullptr;
        EXPECT_EQ(0, pipe_open(&p, pipe_name(name).c_str()));
        if (p)
            pipes.push_back(p);
        return p;
    }
    void forget(Pipe* p) {
        for (auto& q : pipes)
            if (q == p)
                q = nullptr;
        pipes.erase(std::remove(pipes.begin(), pipes.end(), nullptr), pipes.end());
    }
    Event* event(bool manual = true) {
        Event* e = nullptr;
        EXPECT_EQ(0, event_create(&e, manual, false));
        events.push_back(e);
        return e;
    }
    Overlapped* overlapped(bool manual = true) {
        operations.emplace_back();
        operations.back().event = event(manual);
        return &operations.back();
    }
    std::string pipe_dir() const { return sandbox.root() + "/pipes"; }
};

void write_all(Pipe* p, const std::string& bytes) {
    std::uint32_t n = 0;
    ASSERT_EQ(0, pipe_write(p, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &n));
    ASSERT_EQ(bytes.size(), n);
}

std::string read_exactly(Pipe* p, size_t count) {
    std::string out;
    while (out.size() < count) {
        char buf[4096];
        std::uint32_t n = 0;
        std::uint32_t want = static_cast<std::uint32_t>(std::min(sizeof buf, count - out.size()));
        if (pipe_read(p, buf, want, &n) != 0)
            break;
        out.append(buf, n);
    }
    return out;
}

}  // namespace

TEST_F(PipeFixture, NamesMapOntoSocketsInThePipeDirectory) {
    const std::string dir = pipe_dir();
    const size_t room = dir.size() < 106 ? 106 - dir.size() : 1;  // for the longest name
    struct Case {
        const char* name;
        std::string pipe;
        int error;
        std::string path;
    } cases[] = {
        {"link queue with clone", "\\\\.\\pipe\\asdefault_queue0", 0, dir + "/asdefault_queue0"},
        {"launcher", "\\\\.\\pipe\\jmon01230045", 0, dir + "/jmon01230045"},
        {"forward slashes", "//./pipe/x", 0, dir + "/x"},
        {"pipe in capitals", "\\\\.\\PIPE\\x", 0, dir + "/x"},
        {"backslash inside the name", "\\\\.\\pipe\\a\\b", 0, dir + "/a\\b"},
        {"slash inside the name", "\\\\.\\pipe\\a/b", kErrorInvalidName, ""},
        {"leading dot", "\\\\.\\pipe\\.x", kErrorInvalidName, ""},
        {"dot dot", "\\\\.\\pipe\\..", kErrorInvalidName, ""},
        {"empty name", "\\\\.\\pipe\\", kErrorInvalidName, ""},
        {"remote server", "\\\\host\\pipe\\x", kErrorInvalidName, ""},
        {"not a pipe", "\\\\.\\mailslot\\x", kErrorInvalidName, ""},
        {"a file", "C:\\temp\\x", kErrorInvalidName, ""},
        {"longest", "\\\\.\\pipe\\" + std::string(room, 'n'), 0,
         dir + "/" + std::string(room, 'n')},
        {"too long", "\\\\.\\pipe\\" + std::string(room + 1, 'n'), kErrorFilenameExcedRange, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.pipe);
        std::string path;
        EXPECT_EQ(c.error, pipe_socket_path(c.pipe.c_str(), &path));
        if (c.error) {
            EXPECT_EQ(c.error, last_error());
            Pipe* p = nullptr;
            EXPECT_EQ(c.error, pipe_open(&p, c.pipe.c_str()));
            EXPECT_EQ(c.error, pipe_create(&p, c.pipe.c_str(), 1, 0));
            EXPECT_EQ(c.error, pipe_wait(c.pipe.c_str(), 0));
        } else {
            EXPECT_EQ(c.path, path);
        }
    }
}

TEST_F(PipeFixture, ClientAndServerTalkBothWaysWithByteCounts) {
    Pipe* server = serve("talk", 1, 1000);
    std::atomic<int> connected{-1};
    std::string request;
    std::thread engine([&] {
        connected = pipe_connect(server);
        request = read_exactly(server, 5);
        write_all(server, "world!");
    });
    Pipe* client = open_client("talk");
    write_all(client, "hello");
    EXPECT_EQ(0, pipe_flush(client));
    EXPECT_EQ("world!", read_exactly(client, 6));
    engine.join();
    EXPECT_TRUE(connected == 0 || connected == kErrorPipeConnected) << connected;
    EXPECT_EQ("hello", request);

    std::uint32_t n = 99;
    char b;
    EXPECT_EQ(0, pipe_read(client, &b, 0, &n)) << "a read of nothing";
    EXPECT_EQ(0u, n);
    pipe_close(client);
    forget(client);
    EXPECT_EQ(kErrorBrokenPipe, pipe_read(server, &b, 1, &n));
    EXPECT_EQ(kErrorBrokenPipe, last_error());
    EXPECT_EQ(kErrorNoData, pipe_write(server, "x", 1, &n));
    EXPECT_EQ(0u, n);
}

TEST_F(PipeFixture, ClientSeesMissingPipes) {
    Pipe* p = nullptr;
    EXPECT_EQ(kErrorFileNotFound, pipe_open(&p, pipe_name("nobody").c_str()));
    EXPECT_EQ(kErrorFileNotFound, last_error());
    EXPECT_EQ(kErrorFileNotFound, pipe_wait(pipe_name("nobody").c_str(), 5000))
        << "no instance: no waiting";

    Pipe* server = serve("brief");
    EXPECT_TRUE(pyxtest::run("test -S '" + pipe_dir() + "/brief'") == 0);
    pipe_close(server);
    forget(server);
    EXPECT_EQ("missing", mode_of(pipe_dir() + "/brief")) << "the last instance removes its socket";
    EXPECT_EQ("missing", mode_of(pipe_dir() + "/.brief"));
    EXPECT_EQ(kErrorFileNotFound, pipe_open(&p, pipe_name("brief").c_str()));
}

TEST_F(PipeFixture, EveryInstanceBusyMeansBusyUntilOneListensAgain) {
    Pipe* a = serve("busy", 2, 150);
    Pipe* b = serve("busy", 2, 150);
    Pipe* extra = nullptr;
    EXPECT_EQ(kErrorPipeBusy, pipe_create(&extra, pipe_name("busy").c_str(), 2, 150))
        << "two instances at most";

    // Fresh instances listen before anyone calls connect.
    Pipe* c1 = open_client("busy");
    Pipe* c2 = open_client("busy");
    Pipe* c3 = nullptr;
    EXPECT_EQ(kErrorPipeBusy, pipe_open(&c3, pipe_name("busy").c_str()));
    EXPECT_EQ(kErrorPipeConnected, pipe_connect(a));
    EXPECT_EQ(kErrorPipeConnected, pipe_connect(b));
    EXPECT_EQ(kErrorPipeBusy, pipe_open(&c3, pipe_name("busy").c_str()))
        << "no instance listens any more";

    Clock::time_point start = Clock::now();
    EXPECT_EQ(kErrorSemTimeout, pipe_wait(pipe_name("busy").c_str(), 60));
    EXPECT_GE(elapsed_ms(start), 60);
    start = Clock::now();
    EXPECT_EQ(kErrorSemTimeout, pipe_wait(pipe_name("busy").c_str(), kPipeWaitDefault));
    EXPECT_GE(elapsed_ms(start), 150) << "the server's default time-out";

    Overlapped& ov = *overlapped();
    Event* connectDone = ov.event;
    int reconnected = -1;
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pipe_disconnect(a);
        reconnected = pipe_connect(a, &ov);
    });
    EXPECT_EQ(0, pipe_wait(pipe_name("busy").c_str(), 10000));
    release.join();
    ASSERT_EQ(0, pipe_open(&c3, pipe_name("busy").c_str())) << "the instance the wait found";
    pipes.push_back(c3);
    std::uint32_t n = 7;
    if (reconnected == kErrorIoPending) {
        ASSERT_EQ(kWaitObject0, wait_for_single(connectDone, 10000));
        EXPECT_EQ(0, pipe_overlapped_result(a, &ov, &n, false));
        EXPECT_EQ(0u, n);
    } else {
        EXPECT_EQ(kErrorPipeConnected, reconnected) << "the waiting client was quicker";
    }

    write_all(c3, "third");
    EXPECT_EQ("third", read_exactly(a, 5));
    char x;
    EXPECT_EQ(kErrorBrokenPipe, pipe_read(c1, &x, 1, &n)) << "a dropped its first client";
    write_all(c2, "second");
    EXPECT_EQ("second", read_exactly(b, 6));
}

// An instance connecting again beside one that still listens: whether it
// takes a waiting client at once or waits itself, as many clients get in
// afterwards as instances listen, and the next is busy.
TEST_F(PipeFixture, InstanceConnectingAgainKeepsTheCountOfFreeInstances) {
    struct Case {
        const char* name;
        bool clientWaiting;  // when the instance connects again
        int connected;       // what the connect answers
        int admittedAfter;   // clients that get in after it
    } cases[] = {
        {"takes the waiting client", true, kErrorPipeConnected, 1},
        {"waits for a client", false, kErrorIoPending, 2},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "again" + std::to_string(round++);
        Pipe* again = serve(name);
        Pipe* first = open_client(name);
        ASSERT_EQ(kErrorPipeConnected, pipe_connect(again));
        serve(name);  // still listening throughout
        ASSERT_EQ(0, pipe_disconnect(again));
        Pipe* waiting = c.clientWaiting ? open_client(name) : nullptr;

        Overlapped* ov = overlapped();
        EXPECT_EQ(c.connected, pipe_connect(again, ov));
        for (int i = 0; i < c.admittedAfter; ++i) open_client(name);
        Pipe* extra = nullptr;
        EXPECT_EQ(kErrorPipeBusy, pipe_open(&extra, pipe_name(name).c_str()));

        char x;
        std::uint32_t n;
        EXPECT_EQ(kErrorBrokenPipe, pipe_read(first, &x, 1, &n)) << "its first client was dropped";
        if (waiting) {
            write_all(waiting, "waited");
            EXPECT_EQ("waited", read_exactly(again, 6));
        }
    }
}

TEST_F(PipeFixture, ReservationOfAWaitIsForThisThreadsNextOpenOfThatName) {
    Pipe* server = serve("reserve", 1, 100);
    serve("other", 1, 100);
    ASSERT_EQ(0, pipe_wait(pipe_name("reserve").c_str(), 1000));
    std::thread another([] {
        Pipe* p = nullptr;
        EXPECT_EQ(kErrorPipeBusy, pipe_open(&p, pipe_name("reserve").c_str()))
            << "the free instance is this thread's";
    });
    another.join();
    open_client("other");  // drops the reservation
    EXPECT_EQ(kErrorPipeConnected, pipe_connect(server));
    char x;
    std::uint32_t n;
    EXPECT_EQ(kErrorBrokenPipe, pipe_read(server, &x, 1, &n)) << "its client went away";
}

TEST_F(PipeFixture, LeftoverSocketFileIsBusyThenReplaced) {
    ASSERT_EQ(0, pyxtest::run("mkdir -p '" + pipe_dir() + "'"));
    const std::string path = pipe_dir() + "/stale";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    close(fd);  // the server is gone, its socket file stays

    Pipe* p = nullptr;
    EXPECT_EQ(kErrorPipeBusy, pipe_open(&p, pipe_name("stale").c_str()));
    EXPECT_EQ(kErrorSemTimeout, pipe_wait(pipe_name("stale").c_str(), 20));

    Pipe* server = serve("stale");
    ASSERT_NE(nullptr, server);
    Pipe* client = open_client("stale");
    write_all(client, "ok");
    EXPECT_EQ(kErrorPipeConnected, pipe_connect(server));
    EXPECT_EQ("ok", read_exactly(server, 2));
}

TEST_F(PipeFixture, NameServedByAnotherProcessIsRefused) {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        Pipe* mine = nullptr;
        char ok = pipe_create(&mine, pipe_name("taken").c_str(), 1, 0) == 0 ? '1' : '0';
        if (write(ready[1], &ok, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(1, read(ready[0], &ok, 1));
    close(ready[0]);
    EXPECT_EQ('1', ok);
    Pipe* p = nullptr;
    EXPECT_EQ(kErrorAccessDenied, pipe_create(&p, pipe_name("taken").c_str(), 1, 0));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(kErrorPipeBusy, pipe_open(&p, pipe_name("taken").c_str())) << "its socket file stays";
    Pipe* mine = serve("taken");
    EXPECT_NE(nullptr, mine) << "and is taken over";
}

// Waits in two threads on instances of one name: whichever leaves first, by
// taking a client, by its own event or by running out of time, the other
// still takes the next client.
TEST_F(PipeFixture, WaitsOnOneNameTakeClientsWhicheverLeavesFirst) {
    enum Leave { kByClient, kByEvent, kByTimeout };
    for (Leave leave : {kByClient, kByEvent, kByTimeout}) {
        SCOPED_TRACE(leave);
        const std::string name = "shared" + std::to_string(leave);
        Pipe* a = serve(name);
        Pipe* b = serve(name);
        Overlapped* oa = overlapped();
        Overlapped* ob = overlapped();
        ASSERT_EQ(kErrorIoPending, pipe_connect(a, oa));
        ASSERT_EQ(kErrorIoPending, pipe_connect(b, ob));
        Event* wakeA = event();
        std::atomic<std::uint32_t> ra{kWaitFailed}, rb{kWaitFailed};
        std::thread ta([&] {
            Waitable* list[] = {wakeA, oa->event};
            ra = wait_for_any(2, list, leave == kByTimeout ? 100 : 10000);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a waits first
        std::thread tb([&] {
            Waitable* list[] = {ob->event};
            rb = wait_for_any(1, list, 10000);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (leave == kByClient) {
            open_client(name);
            open_client(name);
        } else {
            if (leave == kByEvent)
                event_set(wakeA);
            ta.join();
            open_client(name);
        }
        tb.join();
        if (ta.joinable())
            ta.join();
        const std::uint32_t aLeft = leave == kByClient  ? kWaitObject0 + 1
                                    : leave == kByEvent ? kWaitObject0
                                                        : kWaitTimeout;
        EXPECT_EQ(aLeft, ra.load());
        EXPECT_EQ(kWaitObject0, rb.load());
    }
}

TEST_F(PipeFixture, OverlappedConnectsWaitTogetherWithAWakeEvent) {
    Event* wake = event();
    Pipe* inst[3];
    Event* ev[3];
    Overlapped* ov[3];
    for (int i = 0; i < 3; ++i) {
        inst[i] = serve("select");
        ov[i] = overlapped();
        ev[i] = ov[i]->event;
        EXPECT_EQ(kErrorIoPending, pipe_connect(inst[i], ov[i]));
        EXPECT_EQ(kErrorIoPending, last_error());
    }
    Waitable* list[] = {wake, ev[0], ev[1], ev[2]};
    EXPECT_EQ(kWaitTimeout, wait_for_any(4, list, 20));

    open_client("select");
    EXPECT_EQ(kWaitObject0 + 1, wait_for_any(4, list, 10000)) << "the lowest waiting instance";
    std::uint32_t n;
    EXPECT_EQ(0, pipe_overlapped_result(inst[0], ov[0], &n, true));
    event_reset(ev[0]);
    EXPECT_EQ(kWaitTimeout, wait_for_any(4, list, 0));

    open_client("select");
    EXPECT_EQ(kWaitObject0 + 2, wait_for_any(4, list, 10000));
    event_reset(ev[1]);

    event_set(wake);
    EXPECT_EQ(kWaitObject0 + 0, wait_for_any(4, list, 10000));
    event_reset(wake);

    EXPECT_EQ(kErrorPipeConnected, pipe_connect(inst[0], nullptr)) << "connected already";
    EXPECT_EQ(kErrorPipeListening, pipe_connect(inst[2], ov[2])) << "a connect is running";
}

// A client that came while nobody waited goes to the listening instance made
// first: a connect started on another one outside a wait leaves it there.
TEST_F(PipeFixture, ClientThatCameFirstIsTheFirstListeningInstances) {
    constexpr int kConnected = kErrorPipeConnected, kPending = kErrorIoPending;
    struct Step {
        char op;  // 'm' make an instance, 'o' open a client, 'c' start a connect
        int instance = 0;
        int result = 0;  // of the connect
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<int, int>> talks;  // client, instance
    } cases[] = {
        {"the only instance", {{'m'}, {'o'}, {'c', 0, kConnected}}, {{0, 0}}},
        {"one made after the client waits",
         {{'m'}, {'o'}, {'m'}, {'c', 1, kPending}, {'c', 0, kConnected}},
         {{0, 0}}},
        {"an engine making its sets",
         {{'m'},
          {'o'},
          {'m'},
          {'m'},
          {'m'},
          {'c', 3, kPending},
          {'c', 1, kPending},
          {'c', 0, kConnected}},
         {{0, 0}}},
        {"a later one of those made before",
         {{'m'}, {'m'}, {'o'}, {'c', 1, kPending}, {'c', 0, kConnected}},
         {{0, 0}}},
        {"the first one taken, the next is first",
         {{'m'}, {'m'}, {'o'}, {'o'}, {'c', 0, kConnected}, {'c', 1, kConnected}},
         {{0, 0}, {1, 1}}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "first" + std::to_string(round++);
        std::vector<Pipe*> inst, clients;
        std::vector<Overlapped*> ov;
        std::vector<int> pending;
        for (const Step& step : c.steps) {
            if (step.op == 'm') {
                inst.push_back(serve(name));
                ov.push_back(overlapped());
            } else if (step.op == 'o') {
                clients.push_back(open_client(name));
            } else {
                EXPECT_EQ(step.result, pipe_connect(inst[step.instance], ov[step.instance]))
                    << "instance " << step.instance;
                if (step.result == kPending)
                    pending.push_back(step.instance);
            }
        }
        for (int i : pending) {
            std::uint32_t n = 0;
            EXPECT_EQ(kErrorIoIncomplete, pipe_overlapped_result(inst[i], ov[i], &n, false))
                << "instance " << i << " still waits";
        }
        for (auto [client, instance] : c.talks) {
            const std::string word = "client " + std::to_string(client);
            write_all(clients[client], word);
            EXPECT_EQ(word, read_exactly(inst[instance], word.size()));
        }
    }
}

TEST_F(PipeFixture, ClientThatSpokeBeforeTheServerWaitedIsPreRead) {
    Pipe* server = serve("early");
    Pipe* client = open_client("early");
    const std::string packet(
        "\x01\x02\x00\x00\x00\x04"
        "body",
        10);
    write_all(client, packet);

    Overlapped& ov = *overlapped();
    Event* e = ov.event;
    EXPECT_EQ(kErrorPipeConnected, pipe_connect(server, &ov));
    EXPECT_EQ(kWaitTimeout, wait_for_single(e, 0)) << "a connect found done sets nothing";
    char header[6];
    std::uint32_t n = 0;
    EXPECT_EQ(0, pipe_read(server, header, 6, &n, &ov)) << "the header was there";
    EXPECT_EQ(6u, n);
    EXPECT_EQ(kWaitObject0, wait_for_single(e, 0)) << "done at once still sets the event";
    EXPECT_EQ(0, pipe_overlapped_result(server, &ov, &n, true));
    EXPECT_EQ(pyxtest::hex(packet.substr(0, 6)), pyxtest::hex(header, 6));
    EXPECT_EQ("body", read_exactly(server, 4));
}

TEST_F(PipeFixture, OverlappedReadCompletesWhenDataArrives) {
    Pipe* server = serve("later");
    Pipe* client = open_client("later");
    ASSERT_EQ(kErrorPipeConnected, pipe_connect(server));
    Overlapped& ov = *overlapped(false);
    Event* e = ov.event;
    char buf[16];
    std::uint32_t n = 5;
    EXPECT_EQ(kErrorIoPending, pipe_read(server, buf, sizeof buf, &n, &ov));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(kErrorIoIncomplete, pipe_overlapped_result(server, &ov, &n, false));
    EXPECT_EQ(kErrorInvalidParameter, pipe_read(server, buf, 1, &n, overlapped()))
        << "one read at a time";

    write_all(client, "abc");
    EXPECT_EQ(kWaitObject0, wait_for_single(e, 10000));
    EXPECT_EQ(0, pipe_overlapped_result(server, &ov, &n, false));
    EXPECT_EQ(3u, n);
    EXPECT_EQ("abc", std::string(buf, 3));

    EXPECT_EQ(kErrorIoPending, pipe_read(server, buf, sizeof buf, &n, &ov));
    pipe_close(client);
    forget(client);
    EXPECT_EQ(kWaitObject0, wait_for_single(e, 10000));
    EXPECT_EQ(kErrorBrokenPipe, pipe_overlapped_result(server, &ov, &n, true));
}

TEST_F(PipeFixture, LargeOverlappedWriteCompletesAsTheReaderDrains) {
    Pipe* server = serve("bulk");
    Pipe* client = open_client("bulk");
    ASSERT_EQ(kErrorPipeConnected, pipe_connect(server));
    std::string data(4 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
    Overlapped& ov = *overlapped();
    std::uint32_t n = 0;
    ASSERT_EQ(kErrorIoPending,
              pipe_write(server, data.data(), static_cast<std::uint32_t>(data.size()), &n, &ov));
    std::string got;
    std::thread reader([&] { got = read_exactly(client, data.size()); });
    EXPECT_EQ(0, pipe_overlapped_result(server, &ov, &n, true));
    reader.join();
    EXPECT_EQ(data.size(), n);
    EXPECT_TRUE(got == data);
}

TEST_F(PipeFixture, DisconnectKeepsWhatWasWrittenForTheClient) {
    Pipe* server = serve("bye");
    Pipe* client = open_client("bye");
    ASSERT_EQ(kErrorPipeConnected, pipe_connect(server));
    write_all(client, "never read by the server");
    write_all(server, "bye");
    EXPECT_EQ(0, pipe_flush(server));
    EXPECT_EQ(0, pipe_disconnect(server));
    EXPECT_EQ("bye", read_exactly(client, 3));
    char x;
    std::uint32_t n;
    EXPECT_EQ(kErrorBrokenPipe, pipe_read(client, &x, 1, &n));
    EXPECT_EQ(kErrorNoData, pipe_write(client, "x", 1, &n));

    EXPECT_EQ(kErrorPipeNotConnected, pipe_disconnect(server));
    EXPECT_EQ(kErrorPipeNotConnected, pipe_read(server, &x, 1, &n));
    EXPECT_EQ(kErrorPipeNotConnected, pipe_flush(server));
    EXPECT_EQ(kErrorInvalidFunction, pipe_disconnect(client));
    EXPECT_EQ(kErrorInvalidFunction, pipe_connect(client));
}

TEST_F(PipeFixture, ClosingAPipeEndsItsRunningOperations) {
    Pipe* server = serve("closing");
    Pipe* client = open_client("closing");
    (void)client;
    ASSERT_EQ(kErrorPipeConnected, pipe_connect(server));
    Overlapped& ov = *overlapped();
    Event* e = ov.event;
    char buf[4];
    std::uint32_t n;
    ASSERT_EQ(kErrorIoPending, pipe_read(server, buf, sizeof buf, &n, &ov));
    std::atomic<std::uint32_t> woke{kWaitFailed};
    std::thread waiter([&] { woke = wait_for_single(e, kInfinite); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pipe_close(server);
    forget(server);
    waiter.join();
    EXPECT_EQ(kWaitObject0, woke.load());
    EXPECT_EQ(static_cast<std::uint32_t>(kErrorOperationAborted), ov.status);

    // The caller may close the event first: the operation keeps it.
    Pipe* second = serve("closing");
    Event* early = nullptr;
    ASSERT_EQ(0, event_create(&early, true, false));
    operations.emplace_back();
    Overlapped& connect = operations.back();
    connect.event = early;
    ASSERT_EQ(kErrorIoPending, pipe_connect(second, &connect));
    event_close(early);
    open_client("closing");
    pipe_close(second);
    forget(second);
}

TEST_F(PipeFixture, ServerReadsThePeersCredentials) {
    Pipe* server = serve("creds");
    open_client("creds");
    ASSERT_EQ(kErrorPipeConnected, pipe_connect(server));
    PeerCredentials who;
    ASSERT_EQ(0, pipe_peer_credentials(server, &who));
    EXPECT_EQ(static_cast<std::uint32_t>(getpid()), who.pid);
    EXPECT_EQ(geteuid(), who.uid);
    EXPECT_EQ(getegid(), who.gid);
    Pipe* idle = serve("creds");
    EXPECT_EQ(kErrorPipeListening, pipe_peer_credentials(idle, &who));
}

TEST_F(PipeFixture, ForeignUsersCannotReachThePipesUnlessLetIn) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a child as another user";
    Pipe* server = serve("foreign");
    auto child_open = [&](std::string* why) {
        pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(100);
            Pipe* p = nullptr;
            int rc = pipe_open(&p, pipe_name("foreign").c_str());
            if (rc == 0) {
                std::uint32_t n;
                pipe_write(p, "x", 1, &n);
            }
            _exit(rc == 0 ? 0 : rc == kErrorAccessDenied ? 5 : 99);
        }
        int status = 0;
        waitpid(child, &status, 0);
        *why = std::to_string(WEXITSTATUS(status));
        return WEXITSTATUS(status);
    };
    std::string why;
    EXPECT_EQ(5, child_open(&why)) << "the pipe directory keeps them out: " << why;

    // Let everyone in by hand: the server still tells who came.
    ASSERT_EQ(0, chmod(sandbox.root().c_str(), 0711));
    ASSERT_EQ(0, chmod(pipe_dir().c_str(), 0711));
    ASSERT_EQ(0, chmod((pipe_dir() + "/foreign").c_str(), 0666));
    EXPECT_EQ(0, child_open(&why)) << why;
    ASSERT_EQ(kErrorPipeConnected, pipe_connect(server));
    PeerCredentials who;
    ASSERT_EQ(0, pipe_peer_credentials(server, &who));
    EXPECT_EQ(65534u, who.uid);
    EXPECT_EQ(65534u, who.gid);
}

TEST_F(PipeFixture, PipeDirectoryIsKeptPrivate) {
    const std::string base = sandbox.root() + "/dirs";
    ASSERT_EQ(0, pyxtest::run("mkdir -p '" + base + "'"));
    struct Case {
        const char* name;
        std::string setup;  // shell commands run first; D is the pipe directory, P its parent
        std::string group;
        int error;
        std::string dirMode;
        std::string socketMode;
        std::string waitMode;
    } cases[] = {
        {"created private", "", "", 0, "700", "600", "600"},
        {"created for the pipe group", "", std::to_string(getegid()), 0, "750", "660", "640"},
        {"unknown pipe group", "", "no-such-group-pyx", kErrorNoneMapped, "missing", "", ""},
        {"existing open directory is closed", "mkdir -p D && chmod 777 D", "", 0, "700", "600",
         "600"},
        {"parent writable by everyone", "chmod 777 P", "", kErrorAccessDenied, "missing", "", ""},
        {"parent writable by everyone but sticky", "chmod 1777 P", "", 0, "700", "600", "600"},
        {"a symbolic link", "mkdir -p D.real && ln -s D.real D", "", kErrorAccessDenied, "", "",
         ""},
        {"a file", "touch D", "", kErrorAccessDenied, "", "", ""},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string parent = base + "/" + std::to_string(serial++);
        const std::string dir = parent + "/pipes";
        std::string setup;
        for (char ch : c.setup)
            setup += ch == 'D'   ? "'" + dir + "'"
                     : ch == 'P' ? "'" + parent + "'"
                                 : std::string(1, ch);
        ASSERT_EQ(0, pyxtest::run("mkdir -p '" + parent + "' && " +
                                  (setup.empty() ? std::string("true") : setup)));
        sandbox.set("PYX_PLATFORM_PIPE_DIR", dir);
        sandbox.set("PYX_PLATFORM_PIPE_GROUP", c.group);
        Pipe* p = nullptr;
        EXPECT_EQ(c.error, pipe_create(&p, pipe_name("q").c_str(), 1, 0));
        if (!c.dirMode.empty()) {
            EXPECT_EQ(c.dirMode, mode_of(dir));
        }
        if (c.error == 0) {
            pipes.push_back(p);
            EXPECT_EQ(c.socketMode, mode_of(dir + "/q"));
            EXPECT_EQ(c.waitMode, mode_of(dir + "/.q"));
        }
    }
    {
        SCOPED_TRACE("missing parents let the pipe group through");
        const std::string top = base + "/new";
        sandbox.set("PYX_PLATFORM_PIPE_DIR", top + "/deeper/pipes");
        sandbox.set("PYX_PLATFORM_PIPE_GROUP", std::to_string(getegid()));
        Pipe* p = nullptr;
        ASSERT_EQ(0, pipe_create(&p, pipe_name("q").c_str(), 1, 0));
        pipes.push_back(p);
        EXPECT_EQ("710", mode_of(top));
        EXPECT_EQ("710", mode_of(top + "/deeper"));
        EXPECT_EQ("750", mode_of(top + "/deeper/pipes"));
    }
    if (geteuid() == 0) {
        SCOPED_TRACE("owned by another user");
        const std::string dir = base + "/foreign/pipes";
        ASSERT_EQ(0, pyxtest::run("mkdir -p '" + dir + "' && chown 65534 '" + dir + "'"));
        sandbox.set("PYX_PLATFORM_PIPE_DIR", dir);
        sandbox.set("PYX_PLATFORM_PIPE_GROUP", "");
        Pipe* p = nullptr;
        EXPECT_EQ(kErrorAccessDenied, pipe_create(&p, pipe_name("q").c_str(), 1, 0));
    }
}

// The engine's shape: 8 select threads, each waiting on a wake event and 63
// instances at a time, serving many clients that each send one request.
TEST_F(PipeFixture, EngineSizedInstanceSetsServeManyClients) {
    constexpr int kSets = 8, kPerSet = 63, kClients = 16, kRequests = 25;
    struct Instance {
        Pipe* pipe = nullptr;
        Event* event = nullptr;
        Overlapped ov;
        char header[6];
        bool reading = false;
    };
    std::vector<std::vector<Instance>> sets(kSets, std::vector<Instance>(kPerSet));
    struct CloseFirst {
        PipeFixture* f;
        std::vector<std::vector<Instance>>* sets;
        ~CloseFirst() {
            for (auto& set : *sets)
                for (Instance& in : set)
                    if (in.pipe) {
                        pipe_close(in.pipe);  // before its Overlapped goes
                        f->forget(in.pipe);
                    }
        }
    } closeFirst{this, &sets};
    std::vector<Event*> wakes(kSets);
    for (int s = 0; s < kSets; ++s) {
        wakes[s] = event();
        for (Instance& in : sets[s]) {
            in.pipe = serve("engine", kPipeUnlimitedInstances, 1000);
            in.event = event();
            in.ov.event = in.event;
            ASSERT_EQ(kErrorIoPending, pipe_connect(in.pipe, &in.ov));
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    auto start_header = [](Instance& in) {
        in.reading = true;
        std::uint32_t n;
        int rc = pipe_read(in.pipe, in.header, 6, &n, &in.ov);
        return rc == 0 || rc == kErrorIoPending;
    };
    auto select_thread = [&](int s) {
        std::vector<Instance>& set = sets[s];
        while (!stop) {
            std::vector<Waitable*> list{wakes[s]};
            for (Instance& in : set) list.push_back(in.event);
            std::uint32_t r =
                wait_for_any(static_cast<std::uint32_t>(list.size()), list.data(), 1000);
            if (r == kWaitTimeout)
                continue;
            ASSERT_LT(r, list.size());
            if (r == 0) {
                event_reset(wakes[s]);
                continue;
            }
            Instance& in = set[r - 1];
            std::uint32_t n = 0;
            int rc = pipe_overlapped_result(in.pipe, &in.ov, &n, true);
            if (!in.reading) {
                ASSERT_EQ(0, rc);
                ASSERT_TRUE(start_header(in));
                continue;
            }
            in.reading = false;
            if (rc == 0 && n == 6) {
                std::uint32_t len = static_cast<unsigned char>(in.header[5]);
                std::string body = read_exactly(in.pipe, len);
                std::string reply = "re:" + std::string(in.header, 6) + body;
                write_all(in.pipe, reply);
                ++served;
            }
            pipe_disconnect(in.pipe);
            int crc = pipe_connect(in.pipe, &in.ov);
            if (crc == kErrorPipeConnected) {
                ASSERT_TRUE(start_header(in));
            } else {
                ASSERT_EQ(kErrorIoPending, crc);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int s = 0; s < kSets; ++s) threads.emplace_back(select_thread, s);

    std::atomic<int> answered{0};
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int r = 0; r < kRequests; ++r) {
                Pipe* p = nullptr;
                int rc = pipe_open(&p, pipe_name("engine").c_str());
                for (int round = 0; rc == kErrorPipeBusy && round < 100; ++round) {
                    pipe_wait(pipe_name("engine").c_str(), kPipeWaitDefault);
                    rc = pipe_open(&p, pipe_name("engine").c_str());
                }
                if (rc != 0) {
                    std::lock_guard<std::mutex> guard(failuresLock);
                    failures.push_back("open " + std::to_string(rc));
                    continue;
                }
                std::string body = "client " + std::to_string(c) + " request " + std::to_string(r);
                std::string header("HDR\0\0", 5);
                header += static_cast<char>(body.size());
                write_all(p, header + body);
                std::string reply = read_exactly(p, 3 + 6 + body.size());
                if (reply == "re:" + header + body) {
                    ++answered;
                } else {
                    std::lock_guard<std::mutex> guard(failuresLock);
                    failures.push_back("reply " + pyxtest::hex(reply));
                }
                pipe_close(p);
            }
        });
    for (auto& t : clients) t.join();
    stop = true;
    for (Event* w : wakes) event_set(w);
    for (auto& t : threads) t.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures[0];
    EXPECT_EQ(kClients * kRequests, answered.load());
    EXPECT_EQ(kClients * kRequests, served.load());
}

namespace {

// A server process shaped like the engine waiting for its first client:
// sets of instances made one after the other, each with a connect running,
// and only the first set waited on. It answers each client's bytes with
// "re:" and them, until it is killed.
[[noreturn]] void serve_first_set(const std::string& name, int sets, int perSet) {
    struct Instance {
        Pipe* pipe = nullptr;
        Overlapped ov;
    };
    std::vector<Instance> all(static_cast<size_t>(sets * perSet));
    std::vector<Waitable*> first;
    for (size_t i = 0; i < all.size(); ++i) {
        Event* e = nullptr;
        if (pipe_create(&all[i].pipe, pipe_name(name).c_str(), kPipeUnlimitedInstances, 1000) ||
            event_create(&e, true, false))
            _exit(3);
        all[i].ov.event = e;
        int rc = pipe_connect(all[i].pipe, &all[i].ov);
        if (rc != kErrorIoPending && rc != kErrorPipeConnected)
            _exit(4);
        if (rc == kErrorPipeConnected)
            event_set(e);
        if (i < static_cast<size_t>(perSet))
            first.push_back(e);
    }
    for (;;) {
        std::uint32_t r =
            wait_for_any(static_cast<std::uint32_t>(first.size()), first.data(), kInfinite);
        if (r >= first.size())
            _exit(5);
        Instance& in = all[r];
        event_reset(in.ov.event);
        char buf[256];
        std::uint32_t n = 0;
        if (pipe_read(in.pipe, buf, sizeof buf, &n) == 0) {
            std::string reply = "re:" + std::string(buf, n);
            pipe_write(in.pipe, reply.data(), static_cast<std::uint32_t>(reply.size()), &n);
        }
        pipe_disconnect(in.pipe);
        if (pipe_connect(in.pipe, &in.ov) == kErrorPipeConnected)
            event_set(in.ov.event);
    }
}

// Kills what it started, however the test ends.
struct ServerProcess {
    pid_t pid = -1;
    ~ServerProcess() { stop(); }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

}  // namespace

// A server killed and replaced by another process while a client keeps
// trying as the link client does: while none listens the client is told
// the pipe is missing or busy, never connected to the dead server's socket,
// and the connection it makes while the new server is still making its
// instances is served by that server's waiting instances.
TEST_F(PipeFixture, ServerReplacedWhileAClientRetriesServesItsNextConnection) {
    constexpr int kRounds = 12, kSets = 8, kPerSet = 63;
    const std::string name = pipe_name("replaced");
    ServerProcess server;
    for (int round = 0; round < kRounds; ++round) {
        server.stop();
        server.pid = fork();
        ASSERT_GE(server.pid, 0);
        if (server.pid == 0)
            serve_first_set("replaced", kSets, kPerSet);

        Pipe* client = nullptr;
        int rc = pipe_open(&client, name.c_str());
        const Clock::time_point began = Clock::now();
        while (rc != 0 && elapsed_ms(began) < 20000) {
            ASSERT_TRUE(rc == kErrorFileNotFound || rc == kErrorPipeBusy)
                << "round " << round << ": " << rc;
            if (rc == kErrorPipeBusy && pipe_wait(name.c_str(), kPipeWaitDefault) == 0)
                rc = pipe_open(&client, name.c_str());
            else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                rc = pipe_open(&client, name.c_str());
            }
        }
        ASSERT_EQ(0, rc) << "round " << round << ": the new server never listened";
        pipes.push_back(client);
        const std::string request = "round " + std::to_string(round);
        write_all(client, request);
        ASSERT_EQ(0, pipe_wait_readable(client, 20000))
            << "round " << round << ": the connection was never taken by a waiting instance";
        EXPECT_EQ("re:" + request, read_exactly(client, 3 + request.size())) << "round " << round;
    }
}
