// The openssl-backed test PKI (pkitest.h).
#include "pkitest.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "asnpkcs8.h"
#include "pyxasnutility.h"
#include "pyxkryutility.h"

namespace valtest {

std::string sh(const std::string& command) {
    std::string out;
    int rc = pyxtest::run(command + " 2>&1", &out);
    if (rc != 0) {
        ADD_FAILURE() << "command failed (" << rc << "): " << command << "\n" << out;
        throw std::runtime_error("command failed");
    }
    return out;
}

PYXBuffer bytesOf(const std::string& s) {
    return PYXBuffer(static_cast<unsigned>(s.size()),
                     reinterpret_cast<const unsigned char*>(s.data()));
}

namespace {

template <class T>
std::unique_ptr<T> decodeFile(const std::string& path) {
    std::string bytes = pyxtest::read_file(path);
    std::unique_ptr<T> o(new T());
    PYXASNUtility::setDEREncoding(bytesOf(bytes).get(), *o);
    return o;
}

}  // namespace

Pki::Pki() {}

std::string Pki::key(const std::string& name, int bits) {
    std::string file = dir_.file(name + ".key");
    if (pyxtest::read_file(file).empty()) {
        sh("openssl genrsa -out " + file + " " + std::to_string(bits));
        sh("openssl pkcs8 -topk8 -nocrypt -in " + file + " -outform DER -out " +
           dir_.file(name + ".p8"));
    }
    return file;
}

std::string Pki::caDir(const std::string& ca) {
    std::string d = dir_.file("ca-" + ca);
    sh("mkdir -p " + d + " && touch " + d + "/index.txt && { test -f " + d +
       "/serial || echo 1000 > " + d + "/serial; } && { test -f " + d + "/crlnumber || echo 01 > " +
       d + "/crlnumber; }");
    return d;
}

std::string Pki::config(const std::string& ca) {
    std::string d = caDir(ca);
    std::string file = d + "/ca.cnf";
    if (pyxtest::read_file(file).empty()) {
        pyxtest::write_file(file,
                            "[ca]\ndefault_ca = CA_default\n"
                            "[CA_default]\ndir = " +
                                d +
                                "\n"
                                "database = $dir/index.txt\nnew_certs_dir = $dir\n"
                                "serial = $dir/serial\ncrlnumber = $dir/crlnumber\n"
                                "default_md = sha1\npolicy = policy_any\nunique_subject = no\n"
                                "email_in_dn = yes\n"
                                "[policy_any]\ncountryName = optional\n"
                                "organizationName = optional\n"
                                "organizationalUnitName = optional\ncommonName = supplied\n"
                                "emailAddress = optional\n"
                                "[req]\ndistinguished_name = dn\n[dn]\n");
    }
    return file;
}

void Pki::issue(const CertSpec& s) {
    std::string keyName = s.key.empty() ? s.name : s.key;
    std::string keyFile = key(keyName, s.bits);
    keyOf_[s.name] = keyName;
    std::string ca = s.issuer.empty() ? s.name : s.issuer;
    std::string cnf = config(ca);
    std::string csr = dir_.file(s.name + ".csr");
    std::string pem = dir_.file(s.name + ".pem");
    sh("openssl req -new -config " + cnf + " -key " + keyFile + " -subj '" + s.subject + "' -out " +
       csr);
    std::string cmd = "openssl ca -batch -notext -preserveDN -config " + cnf + " -md " + s.md +
                      " -startdate " + s.start + " -enddate " + s.end + " -in " + csr + " -out " +
                      pem;
    if (!s.ext.empty()) {
        std::string extFile = dir_.file(s.name + ".ext");
        pyxtest::write_file(extFile, "[ext]\n" + s.ext + "\n");
        cmd += " -extfile " + extFile + " -extensions ext";
    }
    if (s.issuer.empty()) {
        cmd += " -selfsign -keyfile " + keyFile;
    } else {
        cmd += " -cert " + dir_.file(s.issuer + ".pem") + " -keyfile " +
               dir_.file(keyOf_.at(s.issuer) + ".key");
    }
    sh(cmd);
    sh("openssl x509 -in " + pem + " -outform DER -out " + dir_.file(s.name + ".der"));
    issuerOf_[s.name] = ca;
}

std::string Pki::der(const std::string& name) const {
    return pyxtest::read_file(dir_.file(name + ".der"));
}

std::unique_ptr<PYXASNx509Certificate> Pki::cert(const std::string& name) const {
    return decodeFile<PYXASNx509Certificate>(dir_.file(name + ".der"));
}

std::unique_ptr<PYXASNCertificateList> Pki::crl(const std::string& name) const {
    return decodeFile<PYXASNCertificateList>(dir_.file(name + ".der"));
}

void Pki::revoke(const std::string& ca, const std::string& cert) {
    std::string cnf = config(ca);
    sh("openssl ca -config " + cnf + " -keyfile " + dir_.file(keyOf_.at(ca) + ".key") + " -cert " +
       dir_.file(ca + ".pem") + " -revoke " + dir_.file(cert + ".pem"));
}

void Pki::gencrl(const std::string& ca, const std::string& crl, int hours, const std::string& ext) {
    std::string cnf = config(ca);
    if (!ext.empty()) {
        // The list's extensions come from a section of the configuration.
        std::string own = dir_.file(crl + ".cnf");
        pyxtest::write_file(own, pyxtest::read_file(cnf) + "[crlext]\n" + ext + "\n");
        cnf = own;
    }
    std::string pem = dir_.file(crl + ".crl.pem");
    std::string cmd = "openssl ca -gencrl -md sha1 -config " + cnf + " -keyfile " +
                      dir_.file(keyOf_.at(ca) + ".key") + " -cert " + dir_.file(ca + ".pem") +
                      " -crlhours " + std::to_string(hours) + " -out " + pem;
    if (!ext.empty()) {
        cmd += " -crlexts crlext";
    }
    sh(cmd);
    sh("openssl crl -in " + pem + " -outform DER -out " + dir_.file(crl + ".der"));
}

void Pki::store(const std::string& name, const PYXASNObject& object, bool isCrl) {
    PYXBuffer der = PYXASNUtility::getDEREncoding(object);
    std::string file = dir_.file(name + ".der");
    pyxtest::write_file(
        file, std::string(reinterpret_cast<const char*>(der.getValue()), der.getLength()));
    std::string pem = isCrl ? dir_.file(name + ".crl.pem") : dir_.file(name + ".pem");
    sh(std::string("openssl ") + (isCrl ? "crl" : "x509") + " -inform DER -in " + file + " -out " +
       pem);
}

void Pki::sign(PYXASNObject& tbs, const PYXASNAlgorithmID& alg, PYXASNBitString& out,
               const std::string& keyName) const {
    std::unique_ptr<PYXASNPrivateKeyInfo> priv =
        decodeFile<PYXASNPrivateKeyInfo>(dir_.file(keyName + ".p8"));
    PYXBuffer data = PYXASNUtility::getDEREncoding(tbs);
    PYXKRYUtility::signData(*priv, alg, data.get(), out, nullptr);
}

void Pki::resign(PYXASNx509Certificate& c, const std::string& keyName) const {
    sign(c.tbsCertificate, c.signatureAlgorithm, c.signatureValue, keyName);
}

void Pki::resign(PYXASNCertificateList& l, const std::string& keyName) const {
    sign(l.tbsCertList, l.signatureAlgorithm, l.signatureValue, keyName);
}

std::string Pki::verify(const std::string& root, const std::string& untrusted,
                        const std::string& leaf, const std::string& crls, std::time_t at,
                        const std::string& options) const {
    std::string cmd = "openssl verify -auth_level 0 " + options + " -attime " + std::to_string(at) +
                      " -CAfile " + dir_.file(root + ".pem");
    if (!untrusted.empty()) {
        cmd += " -untrusted " + dir_.file(untrusted + ".pem");
    }
    if (!crls.empty()) {
        cmd += " -crl_check -CRLfile " + dir_.file(crls + ".crl.pem");
    }
    cmd += " " + dir_.file(leaf + ".pem") + " 2>&1";
    std::string out;
    pyxtest::run(cmd, &out);
    if (out.find(": OK") != std::string::npos) {
        return "OK";
    }
    std::size_t e = out.find("error ");
    if (e == std::string::npos) {
        return out;
    }
    std::size_t end = out.find('\n', e);
    return out.substr(e, end == std::string::npos ? std::string::npos : end - e);
}

}  // namespace valtest
