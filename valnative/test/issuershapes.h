// Issuers of every shape a certificate can have when it signs another: each
// shape is one intermediate under a version 3 root (or the version 1 root
// itself) with its own leaf. Shared by the validator's and the SSL
// engine's tests.
#ifndef ISSUERSHAPES_H
#define ISSUERSHAPES_H

#include <string>
#include <vector>

#include "pkitest.h"

namespace valtest {

struct IssuerShape {
    const char* name;
    const char* issuer;      // stem of the certificate that signs the leaf
    const char* root;        // stem of the trust point
    const char* leaf;        // stem of the leaf
    bool issues;             // whether the leaf validates
    const char* openssl;     // start of what `openssl verify` says
    const char* difference;  // why the two differ, when they do
};

inline const std::vector<IssuerShape>& issuerShapes() {
    const char* kRefused = "error 79";
    static const std::vector<IssuerShape> shapes = {
        {"version 3, cA TRUE", "i-ca", "root", "l-ca", true, "OK", ""},
        {"cA FALSE", "i-notca", "root", "l-notca", false, kRefused, ""},
        {"no BasicConstraints, keyCertSign", "i-kcs", "root", "l-kcs", true, kRefused,
         "keyCertSign makes a CA of a certificate without BasicConstraints here"},
        {"no BasicConstraints, no KeyUsage", "i-bare", "root", "l-bare", false, kRefused, ""},
        {"no BasicConstraints, KeyUsage without keyCertSign", "i-ku", "root", "l-ku", false,
         kRefused, ""},
        {"no BasicConstraints, critical KeyUsage without keyCertSign", "i-kucrit", "root",
         "l-kucrit", false, kRefused, ""},
        {"cA TRUE, KeyUsage without keyCertSign", "i-caku", "root", "l-caku", false, kRefused, ""},
        {"cA TRUE, critical KeyUsage without keyCertSign", "i-cakucrit", "root", "l-cakucrit",
         false, kRefused, ""},
        {"version 1 intermediate", "i-v1", "root", "l-v1", false, kRefused, ""},
        {"version 2 intermediate", "i-v2", "root", "l-v2", false, kRefused, ""},
        {"version 1 trust point", "v1root", "v1root", "l-v1root", true, "OK", ""},
    };
    return shapes;
}

// The certificates of issuerShapes() in pki, SHA-1 and RSA throughout.
void buildIssuerShapes(Pki& pki);

}  // namespace valtest

#endif
