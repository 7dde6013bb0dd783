// The module in the apache program: an install directory holding copies of
// the module and of an engine (the scripted stand-in or none; the real one
// is used where it was built),
// and SSL servers on their own loopback addresses.
#ifndef SSLTESTUTIL_H
#define SSLTESTUTIL_H

#include <string>

#include "httpcore_harness.h"
#include "testsupport.h"

namespace ssltest {

enum class Engine { kNone, kStub, kStubWithoutStrerror, kReal };

class Install {
public:
    explicit Install(Engine engine);
    const std::string& dir() const { return dir_.path(); }
    // The LoadModule line for the module copy.
    std::string load() const;
    // The stand-in's script (read anew at each call) and its call log.
    void script(const std::string& text) const;
    std::string calls() const;
    void clear_calls() const;

private:
    pyxtest::TempDir dir_;
    bool real_ = false;
};

// The port the error log names for a listener on ip, or 0.
int port_of(const std::string& log, const std::string& ip);

// Sends one request on a fresh connection; the reply (empty when dropped).
std::string http_get(int port, const std::string& ip, const std::string& path);

// Waits (bounded) until the server's log holds text.
bool log_has(const httpcoretest::Server& s, const std::string& text, int ms = 5000);

size_t count(const std::string& text, const std::string& part);

}  // namespace ssltest

#endif
