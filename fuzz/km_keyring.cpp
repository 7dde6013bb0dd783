// Key rings from outside: after a mode byte, the bytes as a whole key ring
// (mode even) or as the records between a valid header and trailer for the
// harness's password (mode odd), read and converted into a temporary key
// database that is removed again.
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kmkeyring.h"
#include "pyxkeyadmin.h"

namespace {

const char kPassword[] = "fuzz-ring";

std::string md5(const std::string& data) {
    unsigned char out[16];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), 16);
}

std::string wrap(const std::string& records) {
    std::string header("7H\x01\x01\0\0\0\0", 8);
    header += md5(kPassword + header).substr(0, 8);
    std::string body = header + records + std::string(16, '\0');
    return body + md5(kPassword + body);
}

struct Harness {
    std::string dir;
    Harness() {
        if (PYXKM_Init() != 0)
            abort();
        char pattern[] = "/tmp/fuzz-km-keyring-XXXXXX";
        if (!mkdtemp(pattern))
            abort();
        dir = pattern;
    }
    ~Harness() {
        std::remove((dir + "/in.kyr").c_str());
        rmdir(dir.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness h;
    if (size == 0 || size > 1 << 16)
        return 0;
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string bytes = data[0] & 1 ? wrap(body) : body;
    std::string ring = h.dir + "/in.kyr";
    std::string db = h.dir + "/out.kdb";
    FILE* f = std::fopen(ring.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        abort();
    KMWEBDB_KeyRing read{};
    int rc = KMWEBDB_ReadKeyRing(ring.c_str(), kPassword, &read);
    if (rc != 0 && (read.first || read.password))
        abort();
    KMWEBDB_FreeKeyRing(&read);
    rc = PYXKM_Kyr2Kdb(ring.c_str(), kPassword, db.c_str(), "dbpw");
    PYXKM_RemoveKeyDb(db.c_str());
    return 0;
}
