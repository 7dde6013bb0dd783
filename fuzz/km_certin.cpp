// Caller data for the certificate and key engines, on a database made once
// (a self-signed default key and a pending request) and restored from a copy
// after every input that changed it. The first byte picks the use of the
// rest: a certificate for storing, receiving, the renewal check, renewing and
// inserting; an EPKI for inserting a key or a request key; a request to issue
// under the default key; a signed public key and challenge to decode.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pyxkeyadmin.h"

namespace {

const char kPassword[] = "fuzz";

struct Database {
    std::string dir;
    std::string keys;
    PYXKM_DB_HANDLE handle = nullptr;
    std::string issuerCertificate;  // of the default key
    std::string request;            // the pending one
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void copyFile(const std::string& from, const std::string& to) {
    std::string bytes = slurp(from);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        abort();
}

const char* const kParts[] = {".kdb", ".rdb", ".crl"};

void save(const Database& db) {
    for (const char* part : kParts)
        copyFile(db.dir + "/keys" + part, db.dir + "/saved" + part);
}

Database& database();

void removeFiles() {
    Database& db = database();
    PYXKM_CloseKeyDb(db.handle);
    for (const char* name : {"keys", "saved"})
        for (const char* part : kParts) unlink((db.dir + "/" + name + part).c_str());
    rmdir(db.dir.c_str());
}

void restore(Database& db) {
    PYXKM_CloseKeyDb(db.handle);
    db.handle = nullptr;
    for (const char* part : kParts)
        copyFile(db.dir + "/saved" + part, db.dir + "/keys" + part);
    if (PYXKM_OpenKeyDb(db.keys.c_str(), kPassword, &db.handle) != 0)
        abort();
}

Database& database() {
    // Never destroyed: the clean-up at exit still reads it.
    static Database& db = *[] {
        Database& made = *new Database;
        if (PYXKM_Init() != 0)
            abort();
        char dir[] = "/tmp/km_certin.XXXXXX";
        if (!mkdtemp(dir))
            abort();
        made.dir = dir;
        made.keys = made.dir + "/keys.kdb";
        if (PYXKM_CreateNewKeyDb(made.keys.c_str(), kPassword, 0, &made.handle) != 0)
            abort();
        PYXKM_DNItem subject{};
        subject.cn = const_cast<char*>("Fuzz CA");
        subject.c = const_cast<char*>("US");
        if (PYXKM_CreateSelfSignedCert(made.handle, "issuer", 1, 0, 1024, &subject, 3650, nullptr,
                                       0) != 0)
            abort();
        PYXKM_KeyItem* issuer = nullptr;
        if (PYXKM_GetKeyItemByLabel(made.handle, "issuer", &issuer) != 0)
            abort();
        made.issuerCertificate.assign(reinterpret_cast<const char*>(issuer->certList->item->der),
                                      issuer->certList->item->derLen);
        PYXKM_FreeKeyItem(issuer);
        subject.cn = const_cast<char*>("Fuzz request");
        unsigned char* data = nullptr;
        unsigned int length = 0;
        if (PYXKM_CreateNewCertReq(made.handle, "pending", 1024, &subject, nullptr, &data,
                                   &length) != 0)
            abort();
        made.request.assign(reinterpret_cast<const char*>(data), length);
        PYXKM_Free(data);
        PYXKM_CloseKeyDb(made.handle);
        save(made);
        restore(made);
        atexit(removeFiles);
        return &made;
    }();
    return db;
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

enum Use : std::uint8_t {
    kStore,
    kReceive,
    kCheck,
    kRenew,
    kInsertCertificate,
    kInsertEPKI,
    kInsertRequestKey,
    kIssue,
    kDecode,
    kUses
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Database& db = database();
    if (size < 2 || size > 65536)
        return 0;
    const Use use = static_cast<Use>(data[0] % kUses);
    const unsigned char* in = data + 1;
    const unsigned int n = static_cast<unsigned int>(size - 1);
    const std::string& cert = db.issuerCertificate;
    const std::string& req = db.request;
    // Failures store nothing, except a receipt that fails after its insertion.
    bool changed = false;
    switch (use) {
    case kStore:
        changed = PYXKM_StoreCACert(db.handle, in, n, "fuzzed") == 0;
        break;
    case kReceive:
        PYXKM_ReceiveCert(db.handle, in, n, data[0] & 0x80 ? 1 : 0);
        changed = true;
        break;
    case kCheck: {
        PYXKM_BOOL answer = 7;
        int rc = PYXKM_CheckCertAsRenewal(db.handle, in, n, &answer);
        if (answer > 1 || (rc != 0 && answer != 0))
            abort();
        break;
    }
    case kRenew:
        changed = PYXKM_RenewCert(db.handle, in, n) == 0;
        break;
    case kInsertCertificate:
        changed = PYXKM_InsertKey(db.handle, "fuzzed", n, in, 0, nullptr, 1, 0) == 0;
        break;
    case kInsertEPKI:
        changed = PYXKM_InsertKey(db.handle, "fuzzed", static_cast<unsigned>(cert.size()),
                                  bytesOf(cert), n, in, 1, 1) == 0;
        break;
    case kInsertRequestKey:
        changed = PYXKM_InsertReqKey(db.handle, "fuzzed", static_cast<unsigned>(req.size()),
                                     bytesOf(req), n, in) == 0;
        break;
    case kIssue: {
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        unsigned int length = 5;
        int rc = PYXKM_IssueCert(db.handle, in, n, nullptr, 2, nullptr, 30, nullptr, 0, &out,
                                 &length);
        if ((rc != 0) != (out == nullptr) || (rc != 0 && length != 0))
            abort();
        PYXKM_Free(out);
        break;
    }
    case kDecode: {
        unsigned char* key = reinterpret_cast<unsigned char*>(1);
        unsigned int keyLength = 5;
        char* challenge = reinterpret_cast<char*>(1);
        unsigned char* signature = reinterpret_cast<unsigned char*>(1);
        unsigned int signatureLength = 5;
        int rc = PYXKM_DecodeSignedPublicKeyAndChallenge(in, n, &key, &keyLength, &challenge,
                                                         &signature, &signatureLength);
        if (rc != 0 && (key || keyLength || challenge || signature || signatureLength))
            abort();
        PYXKM_Free(key);
        PYXKM_Free(challenge);
        PYXKM_Free(signature);
        break;
    }
    case kUses:
        break;
    }
    if (changed)
        restore(db);
    return 0;
}
