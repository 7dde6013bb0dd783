// The environment behind the C API's environment handle (key database,
// validators, session caches, defaults for its sockets); the socket is in
// tlssocket.h. Each keeps its attributes under its own mutex; the codes are the API's.
#ifndef TLSENVIRONMENT_H
#define TLSENVIRONMENT_H

#include <cstddef>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pyxkrykey.h"
#include "pyxtlsapi.h"
#include "tlshandles.h"

class TLSKeyStore;
class TLSValidation;
class TLSSessionCache;
class TLSCertInfo;
class TLSConnection;

// A secret held in memory that is wiped when cleared or destroyed.
class TLSSecret {
public:
    TLSSecret() = default;
    ~TLSSecret() { clear(); }
    TLSSecret(const TLSSecret&) = delete;
    TLSSecret& operator=(const TLSSecret&) = delete;
    void assign(const char* text, std::size_t length);
    void clear();
    bool empty() const { return m_bytes.empty(); }
    const char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::vector<char> m_bytes;
};

// Text attributes shared by both kinds of handle.
class TLSAttributes {
public:
    // True when the id has a value (an empty one counts).
    const std::string* text(int id) const;
    void setText(int id, std::string value) { m_texts[id] = std::move(value); }
    // The caller's text after the checks every kind shares; 0 or the code.
    int setChecked(int id, const char* text, int length);

private:
    std::map<int, std::string> m_texts;
};

class TLSEnvironment : public TLSHandleObject {
public:
    TLSEnvironment();
    ~TLSEnvironment() override;

    // Defaults, then the process's variables. 0 or 101.
    int open();

    int setBuffer(int id, const char* text, int length);
    int getBuffer(int id, const char** text, int* length);
    int setNumeric(int id, int value);
    int setEnum(int id, int value);
    int getEnum(int id, int* value);
    // Once: key database, keys, validators, caches; the password wiped on every path.
    int initialise();
    int certInfo(int id, pyx_cert_info_element** elements, int* count);

    struct Settings {
        int v2Timeout = 100;
        int v3Timeout = 86400;
        int v2CacheSize = 256;
        int v3CacheSize = 512;
        int clientAuth = PYX_CLIENT_AUTH_FULL;
        int sessionType = PYX_SESSION_TYPE_CLIENT;
        int cipherV2 = PYX_CIPHER_V2_ENABLED;
        int cipherV3 = PYX_CIPHER_V3_ENABLED;
        int cipherTLSv1 = PYX_CIPHER_TLSV1_DISABLED;
        bool nonBlockingSockets = false;
    };
    // A copy under the lock.
    Settings settings() const;
    std::string textOr(int id, const char* fallback) const;
    bool initialised() const;
    bool passwordSet() const;

    std::mutex& mutex() const { return m_mutex; }
    // Null before init.
    const TLSKeyStore* keyStore() const { return m_keyStore.get(); }
    const TLSValidation* validation() const { return m_validation.get(); }
    bool hasTempKey(unsigned bits) const {
        return bits == 512 ? m_tempKey512 != nullptr : m_tempKey1024 != nullptr;
    }
    TLSSessionCache* sessionCache(bool v2) const { return v2 ? m_v2Cache.get() : m_v3Cache.get(); }
    // The temporary export key of that size (512 or 1024 bits) as DER, made
    // anew when it is older than an hour. False when the environment has none.
    bool exportKey(unsigned bits, std::string& publicKeyInfo, std::string& privateKeyInfo);

private:
    friend class TLSSocket;
    void applyVariables();
    int initialiseLocked();
    int makeTempKeys();
    int setBufferLocked(int id, const char* text, int length);
    int setNumericLocked(int id, int value);
    int setEnumLocked(int id, int value);

    mutable std::mutex m_mutex;
    bool m_initialised = false;
    Settings m_settings;
    TLSAttributes m_texts;
    TLSSecret m_password;
    std::unique_ptr<TLSValidation> m_validation;
    std::unique_ptr<TLSKeyStore> m_keyStore;
    // Temporary RSA keys of the export suites, made only when listed.
    std::unique_ptr<PYXKRYKeyPair> m_tempKey512;
    std::unique_ptr<PYXKRYKeyPair> m_tempKey1024;
    std::time_t m_tempKeyTime512 = 0;
    std::time_t m_tempKeyTime1024 = 0;
    std::mutex m_tempKeyMutex;  // only the one handshake that replaces a key waits
    std::unique_ptr<TLSSessionCache> m_v2Cache;
    std::unique_ptr<TLSSessionCache> m_v3Cache;
    std::unique_ptr<TLSCertInfo> m_localCertInfo;
};

namespace tlsattr {

// A caller's text as the attribute's value: length 0 is the text's own
// length; a negative length or a NUL inside it is 702. Null clears.
int readText(const char* text, int length, std::string& out);
// The most characters an attribute takes, or 0 for no limit of its own.
std::size_t maxLength(int id);
// Whether a socket handle takes the text attribute.
bool isSocketText(int id);
// Whether the value is one of the enumeration attribute's.
bool validEnum(int id, int value);
// A text attribute's value after the checks every kind shares.
int checkedText(int id, const char* text, int length, std::string& out);
// An attribute's value as the caller's text and length (unset is empty).
int answerText(const std::string* value, const char** text, int* length);

}  // namespace tlsattr

#endif
