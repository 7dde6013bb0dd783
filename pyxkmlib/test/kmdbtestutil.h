// Helpers of the key-database tests: chains made with openssl, chain
// buffers, and the records of an open database.
#ifndef KMDBTESTUTIL_H
#define KMDBTESTUTIL_H

#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "asnpkcs8.h"
#include "kmcrypto.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "kmtestutil.h"
#include "pyxdbmanager.h"
#include "pyxkeyadmin.h"
#include "pyxkryutility.h"

namespace kmtest {

// One stored key record as the tests look at it.
struct Stored {
    std::string label;
    bool trusted;
    bool isDefault;  // the bit, whether or not the record holds a key
    bool hasKey;
};

inline std::vector<Stored> storedRecords(PYXDBManager& manager) {
    std::vector<Stored> out;
    std::unique_ptr<PYXDBIterator> it(manager.getKeyIterator());
    while (std::unique_ptr<PYXASNKeyRecord> r{manager.getKeyNextRecord(*it)}) {
        char* text = KMCMS_GetLabelText(r->label);
        std::int32_t flags = 0;
        r->flags.get_value(flags);
        out.push_back({text ? text : "", (flags & 1) != 0, (flags & 2) != 0,
                       KMCMS_KeyRecHasPrivateKey(*r)});
        PYXKM_Free(text);
    }
    return out;
}

inline std::vector<Stored> storedRecords(PYXKM_DB_HANDLE handle) {
    PYXDBManager* manager = kmglobal::registryManager(handle);
    return manager ? storedRecords(*manager) : std::vector<Stored>{};
}

// Label, then " t" (trusted), " d" (default) and " k" (a key) of every record.
inline std::vector<std::string> summary(PYXKM_DB_HANDLE h) {
    std::vector<std::string> out;
    for (const Stored& s : storedRecords(h))
        out.push_back(s.label + (s.trusted ? " t" : "") + (s.isDefault ? " d" : "") +
                      (s.hasKey ? " k" : ""));
    return out;
}

// Whether the stored key of the label opens with the password.
inline bool keyOpens(PYXKM_DB_HANDLE h, const char* label, const char* password) {
    std::unique_ptr<PYXASNKeyRecord> r(
        KMCMS_KeyDbGetKeyRecByLabel(*kmglobal::registryManager(h), label));
    if (!r || !r->getEncryptedPrivateKeyInfo())
        return false;
    try {
        PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
        KMCMS_GetPrivateKeyInfo(*r->getEncryptedPrivateKeyInfo(),
                                PYXKRYUtility::getPasswordAsBuffer(password), key);
        return true;
    } catch (...) {
        return false;
    }
}

inline std::vector<std::string> labels(const std::vector<Stored>& records) {
    std::vector<std::string> out;
    for (const Stored& s : records) out.push_back(s.label);
    return out;
}

// The DER of a PEM certificate file.
inline std::string certificateDER(const std::string& pem) {
    std::string out;
    pyxtest::run("openssl x509 -in " + pem + " -outform DER", &out);
    return out;
}

// Entries of three length bytes, big-endian, and the DER.
inline std::string chainBuffer(const std::vector<std::string>& ders) {
    std::string out;
    for (const std::string& d : ders) {
        out += static_cast<char>((d.size() >> 16) & 0xFF);
        out += static_cast<char>((d.size() >> 8) & 0xFF);
        out += static_cast<char>(d.size() & 0xFF);
        out += d;
    }
    return out;
}

// root (CA), int (CA under root), leaf (under int), old (an expired leaf
// under int), forged (CN=Leaf2 naming Int as issuer, signed by another
// key), all SHA-1 with RSA; PEM files and keys in the folder.
inline void makeChain(const std::string& dir) {
    sh("cd " + dir +
       " && printf 'basicConstraints=critical,CA:true\\nkeyUsage=keyCertSign,cRLSign\\n' > ca.ext"
       " && openssl req -x509 -newkey rsa:1024 -nodes -keyout root.key -out root.pem -days 30"
       " -subj /CN=Root -sha1 -addext basicConstraints=critical,CA:true"
       " -addext keyUsage=keyCertSign,cRLSign"
       " && openssl req -newkey rsa:1024 -nodes -keyout int.key -out int.csr -subj /CN=Int"
       " && openssl x509 -req -in int.csr -CA root.pem -CAkey root.key -set_serial 10 -days 30"
       " -sha1 -extfile ca.ext -out int.pem"
       " && openssl req -newkey rsa:1024 -nodes -keyout leaf.key -out leaf.csr -subj /CN=Leaf"
       " && openssl x509 -req -in leaf.csr -CA int.pem -CAkey int.key -set_serial 11 -days 30"
       " -sha1 -out leaf.pem"
       " && FAKETIME_DONT_FAKE_MONOTONIC=1 faketime '2020-01-01 00:00:00' openssl x509 -req"
       " -in leaf.csr -CA int.pem -CAkey int.key -set_serial 12 -days 1 -sha1 -out old.pem"
       " && openssl req -x509 -newkey rsa:1024 -nodes -keyout fake.key -out fake.pem -days 30"
       " -subj /CN=Int -sha1"
       " && openssl req -newkey rsa:1024 -nodes -keyout l2.key -out l2.csr -subj /CN=Leaf2"
       " && openssl x509 -req -in l2.csr -CA fake.pem -CAkey fake.key -set_serial 13 -days 30"
       " -sha1 -out forged.pem");
}

}  // namespace kmtest

#endif
