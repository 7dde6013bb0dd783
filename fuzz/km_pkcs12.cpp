// PKCS #12 files from outside through the import into a database of the
// harness: after a mode byte, the bytes as a whole file (mode even) or as
// the plaintext of a SafeContents that the harness wraps into a file with
// a valid MAC and one iteration, so the bag decoders are reached. A bad
// file must store nothing.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pkcs12.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kmpkcs12.h"
#include "pyxkeyadmin.h"

namespace {

const char kPassword[] = "fuzz-password";

std::string element(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    std::size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        std::string length;
        for (std::size_t m = n; m; m >>= 8) length.insert(length.begin(), static_cast<char>(m));
        out += static_cast<char>(0x80 | length.size());
        out += length;
    }
    return out + content;
}

std::string dataContent(const std::string& octets) {
    static const char data[] = "\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01";
    return element(0x30, std::string(data, 11) + element(0xA0, element(0x04, octets)));
}

// The safe contents inside an authenticated safe under a SHA-1 MAC of one iteration.
std::string wrap(const std::string& safeContents) {
    std::string authSafe = element(0x30, dataContent(safeContents));
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char key[20];
    PKCS12_key_gen_asc(kPassword, sizeof kPassword - 1, const_cast<unsigned char*>(salt), 8,
                       PKCS12_MAC_ID, 1, 20, key, EVP_sha1());
    unsigned char mac[20];
    unsigned int macLength = 0;
    HMAC(EVP_sha1(), key, 20, reinterpret_cast<const unsigned char*>(authSafe.data()),
         authSafe.size(), mac, &macLength);
    static const char sha1[] = "\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00";
    std::string macData = element(
        0x30, element(0x30, std::string(sha1, 11) +
                                element(0x04, std::string(reinterpret_cast<char*>(mac), 20))) +
                  element(0x04, std::string(reinterpret_cast<const char*>(salt), 8)) +
                  element(0x02, std::string(1, '\x01')));
    return element(0x30, element(0x02, std::string(1, '\x03')) + dataContent(authSafe) + macData);
}

struct Harness {
    std::string dir;
    std::string file;
    PYXKM_DB_HANDLE db = nullptr;

    Harness() {
        if (PYXKM_Init() != 0)
            abort();
        // The harness's files in a folder of its own.
        kmPfxMaxIterations = 2048;
        char pattern[] = "/tmp/fuzz-km-pkcs12-XXXXXX";
        if (!mkdtemp(pattern))
            abort();
        dir = pattern;
        file = dir + "/in.p12";
        if (PYXKM_CreateNewKeyDb((dir + "/keys.kdb").c_str(), "dbpw", 0, &db) != 0)
            abort();
    }

    ~Harness() {
        PYXKM_CloseKeyDb(db);
        PYXKM_RemoveKeyDb((dir + "/keys.kdb").c_str());
        std::remove(file.c_str());
        rmdir(dir.c_str());
    }

    unsigned stored() {
        PYXKM_LabelList* labels = nullptr;
        PYXKM_GetKeyDbLabelList(db, &labels);
        unsigned n = 0;
        for (PYXKM_LabelList* p = labels; p; p = p->next) ++n;
        PYXKM_FreeLabelList(labels);
        return n;
    }

    void clear() {
        PYXKM_LabelList* labels = nullptr;
        PYXKM_GetKeyDbLabelList(db, &labels);
        for (PYXKM_LabelList* p = labels; p; p = p->next) PYXKM_DeleteKey(db, p->label);
        PYXKM_FreeLabelList(labels);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness h;
    if (size == 0 || size > 1 << 16)
        return 0;
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string bytes = data[0] & 1 ? wrap(body) : body;
    FILE* f = std::fopen(h.file.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        abort();
    unsigned before = h.stored();
    int rc = PYXKM_ImportKeysFromPFXFile(h.db, h.file.c_str(), kPassword);
    if (rc != 0 && h.stored() != before)
        abort();
    h.clear();
    return 0;
}
