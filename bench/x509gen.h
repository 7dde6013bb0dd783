// RSA keys and certificates made with OpenSSL for the key-management
// benchmarks.
#ifndef X509GEN_H
#define X509GEN_H

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

namespace x509gen {

inline EVP_PKEY* newKey(int bits = 1024) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

// Self-signed when issuer is null; version 3 (with CA:true when ca) or, with
// version 0, version 1 without extensions.
inline X509* newCertificate(const std::string& subject, X509* issuer, EVP_PKEY* key,
                            EVP_PKEY* issuerKey, long serial, bool ca,
                            const EVP_MD* md = EVP_sha1(), int version = 2) {
    X509* x = X509_new();
    X509_set_version(x, version);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 86400);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(x, key);
    if (ca && version == 2) {
        X509V3_CTX v3;
        X509V3_set_ctx(&v3, issuer ? issuer : x, x, nullptr, nullptr, 0);
        X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints,
                                                 "critical,CA:true");
        X509_add_ext(x, bc, -1);
        X509_EXTENSION_free(bc);
    }
    X509_sign(x, issuerKey, md);
    return x;
}

inline std::string der(X509* x) {
    unsigned char* out = nullptr;
    int n = i2d_X509(x, &out);
    std::string s(reinterpret_cast<char*>(out), n > 0 ? n : 0);
    OPENSSL_free(out);
    return s;
}

}  // namespace x509gen

#endif
