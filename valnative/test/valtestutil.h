// Shared pieces of the validator's tests: a fixed clock, validators over
// test sources, chains from the test PKI.
#ifndef VALTESTUTIL_H
#define VALTESTUTIL_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coretestsupport.h"
#include "pkitest.h"
#include "pyxnativevalidator.h"
#include "valnativeclock.h"
#include "valtestsource.h"

namespace valtest {

// Fixes the validator's "now" for the life of the object.
class FixedTime {
public:
    explicit FixedTime(std::time_t t = kNow) { valnativeFixTime(t); }
    ~FixedTime() { valnativeReleaseTime(); }
};

// Turns the default trace on for the validator's messages, exceptions and
// path records into a file of the PKI's directory.
class TraceCapture {
public:
    explicit TraceCapture(const std::string& path, unsigned long events = PYXTRACE_MESSAGE |
                                                                          PYXTRACE_EXCEPTION |
                                                                          PYXTRACE_VALCHAIN)
        : path_(path) {
        pyxtest::write_file(path, "");
        PYXTrace::globalTrace().turnOn(PYXTRACE_OPTION_FLUSH, PYXTRACE_VAL, events, path.c_str(),
                                       PYXTrace::defaultFileSize, 1);
    }
    ~TraceCapture() { PYXTrace::globalTrace().turnOff(); }
    std::vector<std::string> texts() const { return coretest::texts(coretest::read_trace(path_)); }
    std::vector<coretest::TraceRecord> records() const {
        return coretest::read_trace(path_).records;
    }
    // Every record text joined, for searching.
    std::string all() const {
        std::string out;
        for (const std::string& t : texts()) out += t + "\n--\n";
        return out;
    }

private:
    std::string path_;
};

// A validator over the given sources (null: none of that kind) and the
// default factory.
inline std::unique_ptr<PYXNativeValidator> makeValidator(TestSource* trust, TestSource* certs,
                                                         TestSource* crls) {
    PYXDataSourceSet t, c, l;
    if (trust)
        t.insert(trust);
    if (certs)
        c.insert(certs);
    if (crls)
        l.insert(crls);
    PYXVALMethod::X509 method(&t, &c, &l, nullptr);
    return std::unique_ptr<PYXNativeValidator>(new PYXNativeValidator(method));
}

// A container of the named certificates of the PKI, in the order given.
inline std::unique_ptr<PYXASNCertificateContainer> chainOf(const Pki& pki,
                                                           const std::vector<std::string>& names) {
    std::unique_ptr<PYXASNCertificateContainer> chain(new PYXASNCertificateContainer(1));
    for (const std::string& n : names) {
        chain->push_back(pki.cert(n).release());
    }
    return chain;
}

// Decodes <from>, lets change alter it, signs it again with <key> and
// stores it as <to>.
inline void alterCert(Pki& pki, const std::string& from, const std::string& to,
                      const std::string& key,
                      const std::function<void(PYXASNx509Certificate&)>& change) {
    std::unique_ptr<PYXASNx509Certificate> c = pki.cert(from);
    change(*c);
    pki.resign(*c, key);
    pki.store(to, *c, false);
}

inline void alterCRL(Pki& pki, const std::string& from, const std::string& to,
                     const std::string& key,
                     const std::function<void(PYXASNCertificateList&)>& change) {
    std::unique_ptr<PYXASNCertificateList> l = pki.crl(from);
    change(*l);
    pki.resign(*l, key);
    pki.store(to, *l, true);
}

}  // namespace valtest

#endif
