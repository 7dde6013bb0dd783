// Helpers of the file store's tests: connect information, records made from
// certificates and CRLs that the openssl command writes, and file bytes.
#ifndef DBFILETESTUTIL_H
#define DBFILETESTUTIL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "asnkeyrecord.h"
#include "pyxdbmanager.h"
#include "pyxexception.h"
#include "testsupport.h"

namespace dbtest {

inline PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

inline std::string str(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

PYXDBConnectInfo::FILE info(const std::string& password,
                            PYXDBConnectInfo::AccessMode mode = PYXDBConnectInfo::ACCESS_READWRITE);

// The code of the PYXException that f raises, or 0; message gets its text.
int code_of(const std::function<void()>& f, std::string* message = nullptr);

// Runs a shell command in dir; fails the test when it fails.
std::string sh(const std::string& dir, const std::string& command);

// A self-signed certificate (DER) from openssl req -x509 with an EC key.
// extra is appended to the command line (for example -addext options).
std::string make_certificate(const std::string& dir, const std::string& name,
                             const std::string& subject, const std::string& extra = "");

std::unique_ptr<PYXASNKeyRecord> key_record(const std::string& certDer, const std::string& label);
std::unique_ptr<PYXASNKeyPairRecord> key_pair_record(const std::string& requestDer,
                                                     const std::string& keyDer,
                                                     const std::string& label);
std::unique_ptr<PYXASNCRLRecord> crl_record(const std::string& crlDer, const std::string& label);

void set_label(PYXASNLabelString& label, const std::string& text);
std::string der(const PYXASNObject& o);

// The DER of an encrypted private key info, for key-pair records.
std::string encrypted_key(const std::string& dir);
// A certification request (DER) for a fresh key.
std::string make_request(const std::string& dir, const std::string& name,
                         const std::string& subject);

// A CA directory that signs certificates and CRLs with openssl ca.
class TestCA {
public:
    TestCA(const std::string& dir, const std::string& name);
    // Revokes nothing; each call gives a CRL with a new number.
    std::string crl();
    const std::string& subject() const { return m_subject; }

private:
    std::string m_dir;
    std::string m_subject;
};

}  // namespace dbtest

#endif
