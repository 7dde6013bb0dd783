// What the PKCS #7 tests share: RSA-2048 keys and certificates made with
// openssl under one trusted CA, key databases made from them with kdbmake,
// environments over those databases, the clock the builder reads, and the
// protect and unprotect calls in a form tests can table.
#ifndef P7FIXTURE_H
#define P7FIXTURE_H

#include <ctime>
#include <string>
#include <vector>

#include "pkitest.h"
#include "pyxzephidup.h"

namespace p7test {

constexpr const char* kPassword = "P7-pw1234-Secret";

// signer, second: end entities with keys under ca; stranger under otherca,
// which no database trusts.
//   alice.kdb  ca (trusted), signer with its key, second and stranger without
//   bob.kdb    ca (trusted), second with its key, signer without
//   carol.kdb  ca (trusted), signer with its key only
//   dave.kdb   ca (trusted), second with its key only: it has never seen signer
class Pki7 {
public:
    static Pki7& get();
    std::string path(const std::string& file) const { return pki.path(file); }
    // Runs the shell command in the fixture's directory; its output.
    std::string sh(const std::string& command) const;
    std::string read(const std::string& file) const;
    void write(const std::string& file, const std::string& bytes) const;

    valtest::Pki pki;

private:
    Pki7();
};

// The time std::time answers while set; 0 gives back the real clock.
void fixClock(std::time_t t);

// A container, a credential of every usage and an environment over one
// database; services null grants every service the credential allows.
class Env {
public:
    explicit Env(const std::string& kdb, std::initializer_list<int> services = {});
    ~Env();
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    OM_uint32 handle() const { return m_env; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    gss_buffer_t m_container = nullptr;
    OM_uint32 m_cred = 0;
    OM_uint32 m_env = 0;
};

// What the calls below need of an environment.
struct EnvRef {
    EnvRef(const Env& e) : handle(e.handle()), path(e.path()) {}
    EnvRef(OM_uint32 h, const std::string& p) : handle(h), path(p) {}
    OM_uint32 handle;
    std::string path;
};

struct Outcome {
    OM_uint32 major = 0;
    OM_uint32 minor = 0;
    std::string token;     // or the detached signature
    std::string data;      // unprotect
    std::string originator;
    OM_uint32 operation = 0, signQop = 0, confQop = 0;
    std::tm time{};
    std::vector<std::pair<std::string, OM_uint32>> badTargets;
};

// Single-buffer protect; targets are labels of the environment's database.
Outcome protect(const EnvRef& env, OM_uint32 operation, OM_uint32 conf, OM_uint32 sign,
                const std::string& data, const std::vector<std::string>* targets);
// Multi-buffer protect of the pieces.
Outcome protectPieces(const EnvRef& env, OM_uint32 operation, OM_uint32 conf, OM_uint32 sign,
                      const std::vector<std::string>& pieces,
                      const std::vector<std::string>* targets);
Outcome unprotect(const EnvRef& env, const std::string& token, const std::string* detached = nullptr);
// Multi-buffer unprotect: the first piece starts it, the others are fed.
Outcome unprotectPieces(const EnvRef& env, const std::vector<std::string>& pieces,
                        const std::string* detached = nullptr);

std::string bytesOf(const std::string& hexText);

}  // namespace p7test

#endif
