// Key databases through the key-management API: a new database with the
// built-in CA certificates that are valid now, and the stash file of an
// existing database. The throwaway password comes on standard input.
//   kmdemo <new key database> <key database to stash the password of>
#include <string.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "asnkeyrecord.h"
#include "kmglobal.h"
#include "kmnames.h"
#include "pyxdbmanager.h"
#include "pyxkeyadmin.h"

namespace {

int fail(const char* what, int rc) {
    std::fprintf(stderr, "km: %s: %d\n", what, rc);
    return 1;
}

int stored(PYXKM_DB_HANDLE h) {
    PYXDBManager* manager = kmglobal::registryManager(h);
    std::unique_ptr<PYXDBIterator> it(manager->getKeyIterator());
    int n = 0;
    while (std::unique_ptr<PYXASNKeyRecord> r{manager->getKeyNextRecord(*it)}) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kmdemo <new key database> <key database>  (password on stdin)\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    int rc = PYXKM_Init();
    if (rc != 0)
        return fail("PYXKM_Init", rc);
    PYXKM_DB_HANDLE h = nullptr;
    rc = PYXKM_CreateNewKeyDb(argv[1], password.c_str(), 0, &h);
    if (rc != 0) {
        explicit_bzero(&password[0], password.size());
        return fail("PYXKM_CreateNewKeyDb", rc);
    }
    int n = stored(h);
    PYXKM_CloseKeyDb(h);
    std::printf("km: created %s with its .rdb and .crl: %d of the 13 built-in CA certificates "
                "valid now and stored\n",
                argv[1], n);
    rc = PYXKM_StashKeyDbPwd(argv[2], password.c_str());
    explicit_bzero(&password[0], password.size());
    if (rc != 0)
        return fail("PYXKM_StashKeyDbPwd", rc);
    char stash[4096];
    if (strlen(argv[2]) + 5 > sizeof stash || KMCMS_ChangeFileExtension(stash, argv[2], ".sth") != 0)
        return fail("stash name", 106);
    struct stat st;
    if (stat(stash, &st) != 0)
        return fail("stat", 1);
    std::printf("km: stashed the password of %s in %s: %ld bytes, mode %o\n", argv[2], stash,
                static_cast<long>(st.st_size), static_cast<unsigned>(st.st_mode & 0777));
    return 0;
}
