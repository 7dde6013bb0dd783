// Helpers of the key-management tests: a trace into a private file, key
// databases made by kdbmake from openssl certificates, scripted engines.
#ifndef KMTESTUTIL_H
#define KMTESTUTIL_H

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kmengines.h"
#include "pyxkeyadmin.h"
#include "pyxtrace.h"
#include "testsupport.h"
#include "tracefile.h"

namespace kmtest {

// The process trace into a file of its own while the object lives.
class TraceCapture {
public:
    TraceCapture() : m_path(m_dir.file("km.trc")) {
        EXPECT_EQ(PYXKM_StartTrace("x", m_path.c_str(), 0, 0), 0);
    }
    ~TraceCapture() { PYXKM_StopTrace(); }
    // The texts written so far (the trace is turned off to read them).
    std::vector<std::string> texts() {
        PYXKM_StopTrace();
        return coretest::texts(coretest::read_trace(m_path));
    }
    // Only the records of key management and the exceptions it traces.
    std::vector<std::string> ours() {
        std::vector<std::string> out;
        for (const coretest::TraceRecord& r : records())
            if (r.text.rfind("KMCMS_", 0) == 0 || r.text.rfind("PYXKM_", 0) == 0 ||
                r.event == PYXTRACE_EXCEPTION)
                out.push_back(r.text);
        return out;
    }
    std::vector<coretest::TraceRecord> records() {
        PYXKM_StopTrace();
        return coretest::read_trace(m_path).records;
    }

private:
    pyxtest::TempDir m_dir;
    std::string m_path;
};

// Puts the scripted engines in and the real ones back.
class EngineScript {
public:
    EngineScript() : m_saved(kmEngines()) {}
    ~EngineScript() { kmEngines() = m_saved; }
    KMEngineTable& table() { return kmEngines(); }

private:
    KMEngineTable m_saved;
};

// Files of this process cannot grow past bytes while the object lives; a
// write beyond fails instead of raising a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved;
    sighandler_t m_handler;
};

// Two lower-case hex digits per byte.
inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline void sh(const std::string& command) {
    std::string out;
    ASSERT_EQ(pyxtest::run(command + " 2>&1", &out), 0) << command << "\n" << out;
}

// A folder with a CA certificate, a server key and certificate signed by it,
// and key databases that kdbmake writes from them.
class KeyFiles {
public:
    // Without certificates: a folder for empty databases.
    explicit KeyFiles(bool withCertificates = true) {
        if (!withCertificates)
            return;
        std::string d = m_dir.path();
        sh("cd " + d +
           " && openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem -days 30"
           " -subj /CN=KM-CA -sha256"
           " && openssl req -newkey rsa:1024 -nodes -keyout a.key -out a.csr -subj /CN=a"
           " && openssl x509 -req -in a.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 30"
           " -out a.pem"
           " && openssl req -newkey rsa:2048 -nodes -keyout b.key -out b.csr -subj /CN=b"
           " && openssl x509 -req -in b.csr -CA ca.pem -CAkey ca.key -set_serial 3 -days 30"
           " -out b.pem"
           " && openssl req -x509 -newkey rsa:1024 -nodes -keyout c.key -out c.pem -days 30"
           " -subj /CN=c");
    }
    std::string path(const std::string& name) const { return m_dir.file(name); }
    const std::string& dir() const { return m_dir.path(); }
    // kdbmake NAME PASSWORD ENTRIES, in the folder.
    void make(const std::string& name, const std::string& password,
              const std::string& entries) const {
        sh("cd " + m_dir.path() + " && " + pyxtest::bin_dir() + "/kdbmake " + name + " '" +
           password + "' " + entries);
    }

private:
    pyxtest::TempDir m_dir;
};

}  // namespace kmtest

#endif
