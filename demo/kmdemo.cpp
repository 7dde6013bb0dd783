// A server's key database made through the key-management API, in two steps
// around a certification authority. The password comes on standard input.
//   kmdemo request <new key database> <request file>
//     creates the database (with the built-in CA certificates valid now) and
//     writes the request of a new 2048-bit key for CN=localhost;
//   kmdemo receive <key database> <CA certificate file> <certificate file>
//     stores the CA as trusted, the signed certificate with the pending key
//     as the default key, and writes the stash file; tells the labels, the
//     default key's subject and the stash file's size.
//   kmdemo export <key database> <label> <PKCS #12 file>
//     writes the label's key with its issuers' certificates, under the same
//     password.
// Certificate files are PEM or DER.
#include <string.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "pyxkeyadmin.h"

namespace {

int fail(const char* what, int rc) {
    std::fprintf(stderr, "km: %s: %d\n", what, rc);
    return 1;
}

// The password line, wiped when the object goes.
class Password {
public:
    Password() { std::getline(std::cin, m_text); }
    ~Password() { explicit_bzero(&m_text[0], m_text.size()); }
    const char* c_str() const { return m_text.c_str(); }

private:
    std::string m_text;
};

// The certificate of a PEM or DER file.
int readCertificate(const char* fileName, std::string& out) {
    unsigned char* data = nullptr;
    unsigned int length = 0;
    if (PYXKM_Base64DecodeFileToBuf(fileName, &data, &length) == 0) {
        out.assign(reinterpret_cast<char*>(data), length);
        PYXKM_Free(data);
        return 0;
    }
    FILE* file = std::fopen(fileName, "rb");
    if (!file)
        return PYXKM_ERR_FILE_OPEN_TO_READ;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
    std::fclose(file);
    return out.empty() ? PYXKM_ERR_FILE_OPEN_TO_READ : 0;
}

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

int request(const char* keyDb, const char* requestFile) {
    Password password;
    PYXKM_DB_HANDLE h = nullptr;
    int rc = PYXKM_CreateNewKeyDb(keyDb, password.c_str(), 0, &h);
    if (rc != 0)
        return fail("PYXKM_CreateNewKeyDb", rc);
    PYXKM_DNItem subject{};
    subject.cn = const_cast<char*>("localhost");
    subject.o = const_cast<char*>("Demo Road");
    subject.c = const_cast<char*>("GB");
    rc = PYXKM_CreateNewCertReq(h, "server", 2048, &subject, requestFile, nullptr, nullptr);
    PYXKM_CloseKeyDb(h);
    if (rc != 0)
        return fail("PYXKM_CreateNewCertReq", rc);
    std::printf("km: created %s and the request %s for CN=localhost\n", keyDb, requestFile);
    return 0;
}

int receive(const char* keyDb, const char* caFile, const char* certificateFile) {
    Password password;
    std::string ca, certificate;
    int rc = readCertificate(caFile, ca);
    if (rc == 0)
        rc = readCertificate(certificateFile, certificate);
    if (rc != 0)
        return fail("certificate file", rc);
    PYXKM_DB_HANDLE h = nullptr;
    rc = PYXKM_OpenKeyDb(keyDb, password.c_str(), &h);
    if (rc != 0)
        return fail("PYXKM_OpenKeyDb", rc);
    rc = PYXKM_StoreCACert(h, bytes(ca), static_cast<unsigned>(ca.size()), "road CA");
    if (rc != 0) {
        PYXKM_CloseKeyDb(h);
        return fail("PYXKM_StoreCACert", rc);
    }
    rc = PYXKM_ReceiveCert(h, bytes(certificate), static_cast<unsigned>(certificate.size()), 1);
    if (rc != 0) {
        PYXKM_CloseKeyDb(h);
        return fail("PYXKM_ReceiveCert", rc);
    }
    PYXKM_LabelList* labels = nullptr;
    rc = PYXKM_GetKeyDbLabelList(h, &labels);
    std::string text;
    for (PYXKM_LabelList* p = labels; p; p = p->next)
        text += std::string(text.empty() ? "" : ", ") + p->label;
    PYXKM_FreeLabelList(labels);
    PYXKM_KeyItem* key = nullptr;
    if (rc == 0)
        rc = PYXKM_GetDefaultKeyItem(h, &key);
    PYXKM_CloseKeyDb(h);
    if (rc != 0 || !key)
        return fail("the default key", rc);
    const PYXKM_DNItem* s = key->certList->item->subject;
    std::printf("km: labels of %s: %s\n", keyDb, text.c_str());
    std::printf("km: default key %s: CN=%s, O=%s, C=%s\n", key->label, s->cn ? s->cn : "",
                s->o ? s->o : "", s->c ? s->c : "");
    PYXKM_FreeKeyItem(key);
    rc = PYXKM_StashKeyDbPwd(keyDb, password.c_str());
    if (rc != 0)
        return fail("PYXKM_StashKeyDbPwd", rc);
    char stash[4096];
    if (strlen(keyDb) + 5 > sizeof stash || PYXKM_GetKeyDbPwdStashFileName(keyDb, stash) != 0)
        return fail("stash name", PYXKM_ERR_INVALID_KEYDB_NAME);
    struct stat st;
    if (stat(stash, &st) != 0)
        return fail("stat", PYXKM_ERR_FILE_OPEN_NOT_EXIST);
    std::printf("km: stash file %s: %ld bytes, mode %o\n", stash, static_cast<long>(st.st_size),
                static_cast<unsigned>(st.st_mode & 0777));
    return 0;
}

int exportKey(const char* keyDb, const char* label, const char* pfxFile) {
    Password password;
    PYXKM_DB_HANDLE h = nullptr;
    int rc = PYXKM_OpenKeyDb(keyDb, password.c_str(), &h);
    if (rc != 0)
        return fail("PYXKM_OpenKeyDb", rc);
    PYXKM_LabelList one{const_cast<char*>(label), nullptr};
    rc = PYXKM_ExportKeys(h, 1, pfxFile, password.c_str(), &one);
    PYXKM_CloseKeyDb(h);
    return rc == 0 ? 0 : fail("PYXKM_ExportKeys", rc);
}

}  // namespace

int main(int argc, char** argv) {
    bool asRequest = argc == 4 && strcmp(argv[1], "request") == 0;
    bool asReceive = argc == 5 && strcmp(argv[1], "receive") == 0;
    bool asExport = argc == 5 && strcmp(argv[1], "export") == 0;
    if (!asRequest && !asReceive && !asExport) {
        std::fprintf(stderr,
                     "usage: kmdemo request <new key database> <request file>\n"
                     "       kmdemo receive <key database> <CA certificate> <certificate>\n"
                     "       kmdemo export <key database> <label> <PKCS #12 file>\n"
                     "       (the password on standard input)\n");
        return 2;
    }
    int rc = PYXKM_Init();
    if (rc != 0)
        return fail("PYXKM_Init", rc);
    if (asExport)
        return exportKey(argv[2], argv[3], argv[4]);
    return asRequest ? request(argv[2], argv[3]) : receive(argv[2], argv[3], argv[4]);
}
