#include "dbfiletestutil.h"

#include <gtest/gtest.h>

#include "pyxasnutility.h"

namespace dbtest {

PYXDBConnectInfo::FILE info(const std::string& password, PYXDBConnectInfo::AccessMode mode) {
    return PYXDBConnectInfo::FILE("db", view(password), PYXDBConnectInfo::CONNECT_OPEN, mode,
                                  nullptr, ".kdb", ".rdb", ".crl");
}

int code_of(const std::function<void()>& f, std::string* message) {
    try {
        f();
    } catch (const PYXException& e) {
        if (message)
            *message = e.getMessage().c_str();
        return e.getError();
    }
    return 0;
}

std::string sh(const std::string& dir, const std::string& command) {
    std::string out;
    int rc = pyxtest::run("cd '" + dir + "' && " + command, &out);
    EXPECT_EQ(0, rc) << command << "\n" << out;
    return out;
}

std::string make_certificate(const std::string& dir, const std::string& name,
                             const std::string& subject, const std::string& extra) {
    sh(dir, "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                name + ".key -subj '" + subject + "' -days 30 -outform DER -out " + name + ".der " +
                extra + " 2>/dev/null");
    return pyxtest::read_file(dir + "/" + name + ".der");
}

void set_label(PYXASNLabelString& label, const std::string& text) {
    ASSERT_EQ(0, label.select(0));
    ASSERT_EQ(0, label.printableString.set_value_C(text.c_str()));
}

std::string der(const PYXASNObject& o) {
    return str(PYXASNUtility::getDEREncoding(o));
}

std::unique_ptr<PYXASNKeyRecord> key_record(const std::string& certDer, const std::string& label) {
    auto r = std::make_unique<PYXASNKeyRecord>();
    EXPECT_EQ(0, r->recordID.set_value(0));
    EXPECT_EQ(0, r->entry.select(1));
    PYXASNUtility::setDEREncoding(view(certDer), r->entry.certificate.inner);
    set_label(r->label, label);
    EXPECT_EQ(0, r->flags.set_value(0));
    return r;
}

std::unique_ptr<PYXASNKeyPairRecord> key_pair_record(const std::string& requestDer,
                                                     const std::string& keyDer,
                                                     const std::string& label) {
    auto r = std::make_unique<PYXASNKeyPairRecord>();
    EXPECT_EQ(0, r->recordID.set_value(0));
    EXPECT_EQ(0, r->entry.select(0));
    PYXASNUtility::setDEREncoding(view(requestDer), r->entry.keyPair.inner.certificationRequest);
    PYXASNUtility::setDEREncoding(view(keyDer), r->entry.keyPair.inner.encryptedPrivateKeyInfo);
    set_label(r->label, label);
    EXPECT_EQ(0, r->flags.set_value(0));
    return r;
}

std::unique_ptr<PYXASNCRLRecord> crl_record(const std::string& crlDer, const std::string& label) {
    auto r = std::make_unique<PYXASNCRLRecord>();
    EXPECT_EQ(0, r->recordID.set_value(0));
    PYXASNUtility::setDEREncoding(view(crlDer), r->crl);
    set_label(r->label, label);
    return r;
}

std::string encrypted_key(const std::string& dir) {
    sh(dir,
       "openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:prime256v1 -out ek.pem && "
       "openssl pkcs8 -topk8 -in ek.pem -passout pass:pw -v1 PBE-SHA1-3DES -outform DER "
       "-out ek.der 2>/dev/null");
    return pyxtest::read_file(dir + "/ek.der");
}

std::string make_request(const std::string& dir, const std::string& name,
                         const std::string& subject) {
    sh(dir, "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                name + ".key -subj '" + subject + "' -outform DER -out " + name +
                ".req 2>/dev/null");
    return pyxtest::read_file(dir + "/" + name + ".req");
}

TestCA::TestCA(const std::string& dir, const std::string& name)
    : m_dir(dir + "/" + name), m_subject("/CN=" + name) {
    sh(dir, "mkdir -p " + name + " && cd " + name +
                " && touch index.txt && echo 01 > crlnumber && "
                "printf '[ca]\\ndefault_ca=c\\n[c]\\ndatabase=index.txt\\ncrlnumber=crlnumber\\n"
                "default_md=sha256\\ndefault_crl_days=30\\n' > ca.cnf && "
                "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                "-keyout ca.key -out ca.pem -subj '" +
                m_subject + "' -days 30 2>/dev/null");
}

std::string TestCA::crl() {
    sh(m_dir,
       "openssl ca -config ca.cnf -gencrl -keyfile ca.key -cert ca.pem -out crl.pem "
       "2>/dev/null && openssl crl -in crl.pem -outform DER -out crl.der");
    return pyxtest::read_file(m_dir + "/crl.der");
}

}  // namespace dbtest
