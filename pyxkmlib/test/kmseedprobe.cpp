// Runs under a faked clock for the seeding and validity tests:
//   kmseedprobe seed DIR      creates DIR/keys.kdb (password on stdin) and
//                             prints each stored record, then the file size
//   kmseedprobe validity      prints the validity tests at both ends of now
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "asnx509certificate.h"
#include "kmdb.h"
#include "kmdbtestutil.h"
#include "kmglobal.h"
#include "pyxkeyadmin.h"

namespace {

int seed(const std::string& dir) {
    std::string password;
    std::getline(std::cin, password);
    std::string keys = dir + "/keys.kdb";
    PYXKM_DB_HANDLE h = nullptr;
    int rc = PYXKM_CreateNewKeyDb(keys.c_str(), password.c_str(), 0, &h);
    if (rc != 0) {
        std::printf("create %d\n", rc);
        return 1;
    }
    for (const kmtest::Stored& s : kmtest::storedRecords(h))
        std::printf("%s|%d|%d|%d\n", s.label.c_str(), s.trusted, s.isDefault, s.hasKey);
    PYXKM_CloseKeyDb(h);
    struct stat st;
    stat(keys.c_str(), &st);
    std::printf("size %ld\n", static_cast<long>(st.st_size));
    return 0;
}

void setTime(std::time_t t, PYXASNMarritTime& out) {
    tm parts;
    gmtime_r(&t, &parts);
    out.set_value(&parts);
}

int validity() {
    std::time_t now = std::time(nullptr);
    struct Case {
        const char* name;
        long from, to;
    };
    const Case cases[] = {
        {"first second", 0, 10}, {"last second", -10, 0}, {"not yet", 1, 10},
        {"over", -10, -1},
    };
    for (const Case& c : cases) {
        PYXASNValidity v;
        setTime(now + c.from, v.notBefore);
        setTime(now + c.to, v.notAfter);
        std::printf("%s %d\n", c.name, KMCMS_IsValidityCurrent(v) ? 1 : 0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (PYXKM_Init() != 0)
        return 2;
    if (argc == 3 && std::strcmp(argv[1], "seed") == 0)
        return seed(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "validity") == 0)
        return validity();
    return 2;
}
