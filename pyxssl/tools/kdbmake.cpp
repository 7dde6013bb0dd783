// kdbmake: makes a key database for the engine's tests, as key management
// would write it: certificates and keys from PEM files, the keys encrypted
// with pbeWithMD2AndDES-CBC; and stash files.
//   kdbmake KEYFILE PASSWORD LABEL:CERT.pem:[KEY.pem]:FLAGS ...
//   kdbmake --stash STASHFILE PASSWORD
// FLAGS: t trusted, d default key, - none.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "asnpkcs8.h"
#include "pyxasnutility.h"
#include "pyxbuffer.h"
#include "pyxdbmanager.h"
#include "pyxexception.h"
#include "pyxkryutility.h"
#include "pyxstashfile.h"

namespace {

std::vector<unsigned char> certificateDER(const std::string& path) {
    std::vector<unsigned char> out;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return out;
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!x)
        return out;
    int n = i2d_X509(x, nullptr);
    out.resize(n > 0 ? n : 0);
    unsigned char* p = out.data();
    i2d_X509(x, &p);
    X509_free(x);
    return out;
}

std::vector<unsigned char> keyDER(const std::string& path) {
    std::vector<unsigned char> out;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return out;
    EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!k)
        return out;
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k);
    EVP_PKEY_free(k);
    if (!p8)
        return out;
    int n = i2d_PKCS8_PRIV_KEY_INFO(p8, nullptr);
    out.resize(n > 0 ? n : 0);
    unsigned char* p = out.data();
    i2d_PKCS8_PRIV_KEY_INFO(p8, &p);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return out;
}

PYXASNCBuffer view(std::vector<unsigned char>& bytes) {
    return PYXASNCBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

int stash(const char* file, const char* password) {
    unsigned char bytes[pyxstash::kFileSize];
    pyxstash::scramble(password, std::strlen(password), bytes);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char*>(bytes), sizeof bytes);
    explicit_bzero(bytes, sizeof bytes);
    return out ? 0 : 1;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = s.find(':', start);
        parts.push_back(s.substr(start, colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--stash") == 0)
        return stash(argv[2], argv[3]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kdbmake KEYFILE PASSWORD LABEL:CERT:[KEY]:FLAGS ...\n");
        return 2;
    }
    try {
        std::string name = argv[1];
        std::size_t dot = name.rfind('.');
        std::string base = dot == std::string::npos ? name : name.substr(0, dot);
        std::string ext = dot == std::string::npos ? ".kdb" : name.substr(dot);
        PYXBuffer password = PYXKRYUtility::getPasswordAsBuffer(argv[2]);
        PYXDBConnectInfo::FILE info(base.c_str(), password.get(),
                                    PYXDBConnectInfo::CONNECT_CREATE,
                                    PYXDBConnectInfo::ACCESS_READWRITE, nullptr, ext.c_str(),
                                    ".rdb", ".crl");
        std::unique_ptr<PYXDBManager> db(PYXDBManager::connectDB(info));
        for (int i = 3; i < argc; ++i) {
            std::vector<std::string> spec = split(argv[i]);
            if (spec.size() != 4) {
                std::fprintf(stderr, "kdbmake: bad entry %s\n", argv[i]);
                return 2;
            }
            std::vector<unsigned char> cert = certificateDER(spec[1]);
            if (cert.empty()) {
                std::fprintf(stderr, "kdbmake: no certificate in %s\n", spec[1].c_str());
                return 1;
            }
            PYXASNKeyRecord record;
            std::int32_t flags = 0;
            if (spec[3].find('t') != std::string::npos)
                flags |= PYXASNKeyRecordFlags::TRUSTED;
            if (spec[3].find('d') != std::string::npos)
                flags |= PYXASNKeyRecordFlags::DEFAULT_KEY;
            if (spec[2].empty()) {
                record.entry.select(1);
                PYXASNUtility::setDEREncoding(view(cert), record.entry.certificate.inner);
            } else {
                std::vector<unsigned char> key = keyDER(spec[2]);
                if (key.empty()) {
                    std::fprintf(stderr, "kdbmake: no key in %s\n", spec[2].c_str());
                    return 1;
                }
                PYXASNPrivateKeyInfo keyInfo(PYXASN_SENSITIVE);
                PYXASNUtility::setDEREncoding(view(key), keyInfo);
                explicit_bzero(key.data(), key.size());
                record.entry.select(2);
                PYXASNCertificateWithPrivateKey& both = record.entry.certificateWithPrivateKey.inner;
                PYXASNUtility::setDEREncoding(view(cert), both.certificate);
                PYXKRYUtility::getEncryptedPrivateKeyInfo(
                    PYXASNOID::PBEWithMD2AndDESCBC, keyInfo, password.get(),
                    both.encryptedPrivateKeyInfo, &PYXKRYUtility::getDefaultAlgorithmFactory());
            }
            record.label.select(0);
            record.label.printableString.set_value_C(spec[0].c_str());
            record.flags.set_value(flags);
            db->insertKey(record);
        }
        return 0;
    } catch (const PYXException& e) {
        std::fprintf(stderr, "kdbmake: error %d\n", e.getError());
        return 1;
    }
}
