// Shared pieces of the handshake tests: an openssl-made PKI in a temporary
// directory, key databases from kdbmake, and background peers (pyxtlspeer,
// openssl, gnutls) whose output goes to a file.
#ifndef TLSPEERS_H
#define TLSPEERS_H

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "testsupport.h"

namespace tlspeers {

// The build's program directory as an absolute path (commands run elsewhere).
inline std::string binDir() {
    char resolved[4096];
    return realpath(pyxtest::bin_dir().c_str(), resolved) ? resolved : pyxtest::bin_dir();
}

// Lines of letters, as pyxtlspeer sends them.
inline std::string pattern(std::size_t n) {
    std::string out(n, 'a');
    for (std::size_t i = 0; i < n; ++i)
        out[i] = i % 1024 == 1023 ? '\n' : static_cast<char>('a' + (i * 7 + i / 1024) % 26);
    return out;
}

// The PKI of the tests; certificates signed with SHA-1, which the
// toolkit's validators check.
class PKI {
public:
    PKI() {
        auto sh = [&](const std::string& c) {
            ASSERT_EQ(pyxtest::run("cd " + dir.path() + " && (" + c + ") >/dev/null 2>&1"), 0) << c;
        };
        sh("openssl req -x509 -sha1 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 "
           "-subj '/CN=Test Root/O=Pyx Test'");
        sh("openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout other.key -out other.pem "
           "-days 30 -subj '/CN=Other Root'");
        auto issue = [&](const std::string& name, const std::string& subject, const std::string& ca,
                         const std::string& days, int bits) {
            sh("openssl req -newkey rsa:" + std::to_string(bits) + " -nodes -keyout " + name +
               ".key -out " + name + ".csr -subj '" + subject + "'");
            sh("openssl x509 -req -sha1 -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
               ".key -set_serial " + std::to_string(++serial) + " -out " + name + ".pem " + days);
        };
        issue("server", "/CN=localhost/O=Pyx Test/C=DE", "ca", "-days 30", 2048);
        issue("small", "/CN=small server", "ca", "-days 30", 512);
        issue("client", "/CN=Client One/O=Pyx Test/L=Bonn", "ca", "-days 30", 1024);
        issue("stranger", "/CN=Stranger", "other", "-days 30", 1024);
        // Expired: valid from and to a time long past.
        sh("openssl req -newkey rsa:1024 -nodes -keyout expired.key -out expired.csr "
           "-subj '/CN=Expired'");
        sh("printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=index.txt\\nnew_certs_dir=.\\n"
           "serial=serial.txt\\ndefault_md=sha1\\npolicy=p\\n[p]\\ncommonName=supplied\\n' > ca.cnf"
           " && : > index.txt && echo 63 > serial.txt");
        sh("openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr "
           "-out expired.pem -startdate 20000101000000Z -enddate 20010101000000Z -notext");
        std::string kdbmake = binDir() + "/kdbmake";
        sh(kdbmake + " server.kdb pw server:server.pem:server.key:d root:ca.pem::t");
        sh(kdbmake + " small.kdb pw small:small.pem:small.key:d root:ca.pem::t");
        sh(kdbmake + " client.kdb pw client:client.pem:client.key:d root:ca.pem::t");
        sh(kdbmake + " stranger.kdb pw stranger:stranger.pem:stranger.key:d root:ca.pem::t");
        sh(kdbmake + " expired.kdb pw expired:expired.pem:expired.key:d root:ca.pem::t");
        sh(kdbmake + " other.kdb pw server:server.pem:server.key:d root:other.pem::t");
        pyxtest::write_file(dir.file("mib"), pattern(1 << 20));
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string path() const { return dir.path(); }

    pyxtest::TempDir dir;
    int serial = 1;
};

// A command run in the background with its output in a file; killed (its
// process group) when the object goes.
class Background {
public:
    Background(const std::string& command, const std::string& output) : m_output(output) {
        unlink(output.c_str());  // no stale port from an earlier run
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", ("exec " + command + " >" + output + " 2>&1").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Background() { stop(); }
    void stop() {
        if (m_pid > 0) {
            kill(-m_pid, SIGTERM);
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    // Waits up to 20 s for the process to end; its exit code, or -1.
    int wait() {
        for (int i = 0; i < 2000 && m_pid > 0; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string output() const { return pyxtest::read_file(m_output); }
    pid_t pid() const { return m_pid; }
    // The port the program printed ("PORT n" or "ACCEPT ...:n"), or the one
    // its process listens on; 0 after 10 s.
    int port() {
        for (int i = 0; i < 1000; ++i) {
            std::string out = output();
            std::size_t at = out.find("PORT ");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos)
                return std::atoi(out.c_str() + at + 5);
            at = out.find("ACCEPT ");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
                std::string line = out.substr(at, out.find('\n', at) - at);
                return std::atoi(line.c_str() + line.rfind(':') + 1);
            }
            std::string ss;
            if (pyxtest::run("ss -ltnpH 2>/dev/null | grep 'pid=" + std::to_string(m_pid) +
                                 ",' | head -1 | awk '{print $4}' | sed 's/.*://'",
                             &ss) == 0 &&
                std::atoi(ss.c_str()) > 0)
                return std::atoi(ss.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

private:
    pid_t m_pid = -1;
    std::string m_output;
};

// The value after "NAME " on the first line that starts with it.
inline std::string field(const std::string& out, const std::string& name) {
    std::size_t at = out.find(name + " ");
    while (at != std::string::npos && at != 0 && out[at - 1] != '\n')
        at = out.find(name + " ", at + 1);
    if (at == std::string::npos)
        return "";
    std::size_t end = out.find('\n', at);
    return out.substr(at + name.size() + 1, end - at - name.size() - 1);
}

inline std::string peer() { return binDir() + "/pyxtlspeer"; }

inline std::string gnutlsPriority(const std::string& code) {
    const char* cipher = code == "0A"   ? "3DES-CBC:+SHA1"
                         : code == "05" ? "ARCFOUR-128:+SHA1"
                         : code == "04" ? "ARCFOUR-128:+MD5"
                         : code == "01" ? "NULL:+MD5"
                                        : "NULL:+SHA1";
    return std::string("NONE:+VERS-TLS1.0:+RSA:+") + cipher + ":+COMP-NULL:+SIGN-ALL";
}

inline std::string opensslCipher(const std::string& code) {
    return code == "01" ? "NULL-MD5:@SECLEVEL=0" : "NULL-SHA:@SECLEVEL=0";
}

// Colons and case out of a hex session id.
inline std::string plainHex(std::string s) {
    std::string out;
    for (char c : s)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

}  // namespace tlspeers

#endif
