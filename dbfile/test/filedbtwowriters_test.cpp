// Two writer processes on one key file while one of them is granted its
// lock late, after the other has replaced the file by a grown image: every
// insert that returned is in the file afterwards.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "dbfiletestutil.h"
#include "filedbkeystorage.h"
#include "filedbtesthooks.h"
#include "pyxasnutility.h"

namespace {

const std::string kPassword = "pw";

void send(int fd, char c) {
    ASSERT_EQ(1, ::write(fd, &c, 1));
}

char receive(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : 0;
}

struct Pipe {
    int fd[2];
    Pipe() { EXPECT_EQ(0, ::pipe(fd)); }
    ~Pipe() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
};

// Connects, waiting while the other writer holds the file.
FileDBKeyStorage* connect_writer(const std::string& file) {
    PYXDBConnectInfo::FILE rw = dbtest::info(kPassword);
    for (int i = 0;; ++i) {
        try {
            return FileDBKeyStorage::connectFile(rw, PYXConstString(file.c_str()));
        } catch (const PYXDBException& e) {
            if (e.getError() != PYXDB_ERR_DB_OPEN_FAILED || i > 20000)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::set<std::string> labels_in(const std::string& file) {
    PYXDBConnectInfo::FILE ro = dbtest::info(kPassword, PYXDBConnectInfo::ACCESS_READONLY);
    FileDBKeyStorage* s = FileDBKeyStorage::connectFile(ro, PYXConstString(file.c_str()));
    std::set<std::string> out;
    FileDBIterator it(FileDBKeyStorage::getClassName());
    for (;;) {
        std::unique_ptr<PYXASNKeyRecord> r(s->getRecordAt(it));
        if (!r)
            break;
        out.insert(PYXASNUtility::getAsString(r->label).c_str());
        it.advance();
    }
    FileDBKeyStorage::disconnect(s, false);
    return out;
}

template <class F>
pid_t spawn(F f) {
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 3;
        try {
            f();
            rc = 0;
        } catch (const PYXException& e) {
            std::fprintf(stderr, "child: %d %s\n", e.getError(), e.getMessage().c_str());
        }
        _exit(rc);
    }
    return pid;
}

int exit_code(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(FileDBTwoWriters, ALateLockOnAReplacedImageLosesNoReturnedInsert) {
    pyxtest::TempDir dir;
    std::string file = dir.file("f.kdb");
    std::vector<std::string> small, big;
    for (int i = 0; i < 3; ++i)
        small.push_back(dbtest::make_certificate(dir.path(), "s" + std::to_string(i),
                                                 "/CN=writer " + std::to_string(i)));
    std::string sans = "subjectAltName=DNS:big0.example.test";
    for (int i = 1; i < 300; ++i) sans += ",DNS:big" + std::to_string(i) + ".example.test";
    for (int i = 0; i < 2; ++i)
        big.push_back(dbtest::make_certificate(dir.path(), "b" + std::to_string(i),
                                               "/CN=big " + std::to_string(i),
                                               "-addext '" + sans + "'"));
    FileDBKeyStorage::newFile(dbtest::info(kPassword), PYXConstString(file.c_str()));

    Pipe toParent, toLate, toFirst;
    // The late writer opens the file, and is granted its lock only after the
    // first writer has grown the file into a new image.
    pid_t late = spawn([&] {
        bool once = true;
        filedbtest::setLateLock([&] {
            if (!once)
                return;
            once = false;
            send(toParent.fd[1], 'o');
            receive(toLate.fd[0]);
        });
        FileDBKeyStorage* s = connect_writer(file);
        s->insertRecord(*dbtest::key_record(small[2], "B0"));
        s->insertRecord(*dbtest::key_record(big[1], "B1"));
        FileDBKeyStorage::disconnect(s, false);
    });
    ASSERT_EQ('o', receive(toParent.fd[0]));
    pid_t first = spawn([&] {
        FileDBKeyStorage* s = connect_writer(file);
        s->insertRecord(*dbtest::key_record(small[0], "A0"));
        s->insertRecord(*dbtest::key_record(big[0], "A1"));
        send(toParent.fd[1], 'a');
        receive(toFirst.fd[0]);
        s->insertRecord(*dbtest::key_record(small[1], "A2"));
        FileDBKeyStorage::disconnect(s, false);
    });
    ASSERT_EQ('a', receive(toParent.fd[0]));
    send(toLate.fd[1], 'g');
    send(toFirst.fd[1], 'x');
    EXPECT_EQ(0, exit_code(first));
    EXPECT_EQ(0, exit_code(late));
    EXPECT_EQ((std::set<std::string>{"A0", "A1", "A2", "B0", "B1"}), labels_in(file));
}

// A storage whose file another writer has replaced holds the lock of an
// image nobody sees: its next change is refused before it touches the
// journal that now belongs to the other writer.
TEST(FileDBTwoWriters, AChangeOnAReplacedImageLeavesTheOtherWritersJournal) {
    pyxtest::TempDir dir;
    std::string file = dir.file("f.kdb");
    std::string cert = dbtest::make_certificate(dir.path(), "c", "/CN=replaced");
    FileDBKeyStorage::newFile(dbtest::info(kPassword), PYXConstString(file.c_str()));
    FileDBKeyStorage* s = connect_writer(file);
    const std::string image = pyxtest::read_file(file);
    pyxtest::write_file(dir.file("other"), image);
    ASSERT_EQ(0, ::rename(dir.file("other").c_str(), file.c_str()));
    const std::string journal = std::string("PYXJ\0\0\0\x50", 8) + "the other writer's";
    struct Case {
        const char* name;
        bool journalThere;
    };
    for (const Case& c : {Case{"the other writer is in a change", true},
                          Case{"the other writer is between changes", false}}) {
        if (c.journalThere)
            pyxtest::write_file(file + ".jnl", journal);
        else
            std::remove((file + ".jnl").c_str());
        EXPECT_EQ(PYXDB_ERR_DB_LOCK_FAILED,
                  dbtest::code_of([&] { s->insertRecord(*dbtest::key_record(cert, "lost")); }))
            << c.name;
        EXPECT_EQ(c.journalThere, FileDBBinaryFile::exists((file + ".jnl").c_str())) << c.name;
        if (c.journalThere) {
            EXPECT_EQ(journal, pyxtest::read_file(file + ".jnl")) << c.name;
        }
        EXPECT_EQ(image, pyxtest::read_file(file)) << c.name;
    }
    FileDBKeyStorage::disconnect(s, false);
}

}  // namespace
