// The environment's key database, opened read-only at init, and the private
// keys it holds, each decrypted once and kept by label.
#ifndef TLSKEYSTORE_H
#define TLSKEYSTORE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pyxbuffer.h"

class PYXDBManager;
class PYXKRYAlgorithmFactory;
namespace tlscrypto {
class RSADecryptors;
}

class TLSKeyStore {
public:
    struct Key {
        std::string label;
        PYXBuffer certificate;  // DER
        PYXBuffer privateKey;   // DER of the PKCS #8 structure, sensitive
        bool isDefault = false;
        bool isRSA = false;
        unsigned modulusBits = 0;  // RSA only
        // Kept decryption objects of the private key (RSA only).
        std::shared_ptr<tlscrypto::RSADecryptors> decryptors;
        // The issuers sent after the certificate, nearest first: the search
        // runs once, on the first handshake that sends them, since the
        // database is read-only for the environment's life.
        struct Issuers {
            std::once_flag found;
            std::vector<std::string> ders;
        };
        std::shared_ptr<Issuers> issuers = std::make_shared<Issuers>();
    };

    TLSKeyStore();
    ~TLSKeyStore();
    TLSKeyStore(const TLSKeyStore&) = delete;
    TLSKeyStore& operator=(const TLSKeyStore&) = delete;

    // Opens keyFile with the password and loads its keys; then picks the
    // own key by label (or the default one). The API's codes.
    int open(const std::string& keyFile, const char* password, std::size_t passwordLength,
             const std::string* label, const PYXKRYAlgorithmFactory* factory);

    const Key& ownKey() const { return m_keys[m_own]; }
    const std::vector<Key>& keys() const { return m_keys; }
    PYXDBManager& database() const { return *m_db; }

    // The base name and extension a key-file name gives; false when it
    // names no file.
    static bool splitName(const std::string& keyFile, std::string& base, std::string& ext);

private:
    int loadKeys(const PYXBuffer& password, const PYXKRYAlgorithmFactory* factory);

    std::unique_ptr<PYXDBManager> m_db;
    std::vector<Key> m_keys;
    std::size_t m_own = 0;
};

#endif
