// A program linked to libpyxcore.so that runs the composite factory and the
// crypto utility against the provider library found beside it. Bytes go in
// and out as hex or as files; failures print as "error <code> <message>".
//   pyxkryprobe attach                       an empty composite's first requests
//   pyxkryprobe digest <md2|md5|sha1> <data hex> [<key hex>] [<trace file>]
//   pyxkryprobe encrypt-des <key hex> <iv hex> <data hex>
//   pyxkryprobe genkey-des
//   pyxkryprobe p8decrypt <file> <password>  the PrivateKeyInfo's DER as hex
//   pyxkryprobe p8encrypt <type> <key file> <password> <out file>
//   pyxkryprobe selfsigned <cert file>...    one line per certificate
//   pyxkryprobe signedby <cert file> <issuer file>
//   pyxkryprobe verifyother <cert file>      the signature over another message
//   pyxkryprobe spkac <file>                 a signed public key and challenge
//   pyxkryprobe modulus <cert file>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "asnpkcs8.h"
#include "asnspkac.h"
#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxkryutility.h"
#include "pyxtrace.h"

namespace {

std::string read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string from_hex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::strtoul(h.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

std::string to_hex(const PYXBuffer& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < b.getLength(); ++i) {
        out += digits[b.getValue()[i] >> 4];
        out += digits[b.getValue()[i] & 0xF];
    }
    return out;
}

PYXASNCBuffer view(std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(&s[0]),
                         static_cast<std::uint32_t>(s.size()));
}

void print_error(const char* what, const PYXException& e) {
    std::printf("%s: error %d %s\n", what, e.getError(), e.getMessage().c_str());
}

template <class T>
bool decode_file(const char* path, T& out) {
    std::string der = read_file(path);
    try {
        PYXASNUtility::setDEREncoding(view(der), out);
        return true;
    } catch (const PYXException& e) {
        print_error("decode", e);
        return false;
    }
}

int attach() {
    PYXKRYCompositeAlgorithmFactory c;
    try {
        delete c.make_SHA1_DigestAlgorithm();
        std::printf("make: ok\n");
    } catch (const PYXException& e) {
        print_error("make", e);
    }
    try {
        c.attachImpl(PYXKRYAttachInfo::SOFTWARE());
        std::printf("attachImpl: ok\n");
    } catch (const PYXException& e) {
        print_error("attachImpl", e);
    }
    try {
        PYXKRYCompositeAlgorithmFactory::getDefaultImpl();
        std::printf("getDefaultImpl: ok\n");
    } catch (const PYXException& e) {
        print_error("getDefaultImpl", e);
    }
    return 0;
}

int digest(int argc, char** argv) {
    if (argc >= 6)
        PYXTrace::s_defaultTracePtr->turnOn(PYXTRACE_OPTION_FLUSH, PYXTRACE_KRY, PYXTRACE_ENTRY,
                                            argv[5], 1 << 20, 1);
    std::string alg = argv[2], data = from_hex(argv[3]);
    bool keyed = argc >= 5 && std::strcmp(argv[4], "-") != 0;
    std::string key = keyed ? from_hex(argv[4]) : "";
    PYXBuffer d;
    if (alg == "md2")
        d = keyed ? PYXKRYUtility::digestData_MD2(view(key), view(data), nullptr)
                  : PYXKRYUtility::digestData_MD2(view(data), nullptr);
    else if (alg == "md5")
        d = keyed ? PYXKRYUtility::digestData_MD5(view(key), view(data), nullptr)
                  : PYXKRYUtility::digestData_MD5(view(data), nullptr);
    else
        d = keyed ? PYXKRYUtility::digestData_SHA1(view(key), view(data), nullptr)
                  : PYXKRYUtility::digestData_SHA1(view(data), nullptr);
    PYXTrace::s_defaultTracePtr->turnOff();
    std::printf("%s\n", to_hex(d).c_str());
    return 0;
}

int encrypt_des(char** argv) {
    std::string key = from_hex(argv[2]), iv = from_hex(argv[3]), data = from_hex(argv[4]);
    PYXKRYKey k(PYXKRYKey::TYPE_SECRET, PYXKRYKey::ALGORITHM_DES, PYXKRYKey::FORMAT_CLEAR_BUFFER,
                view(key));
    PYXBuffer recovery(4, reinterpret_cast<const unsigned char*>("kept"));
    PYXBuffer c =
        PYXKRYUtility::encryptData_DESCBCIV8(k, view(iv), true, view(data), &recovery, nullptr);
    std::printf("%s %s\n", to_hex(c).c_str(), to_hex(recovery).c_str());
    return 0;
}

int genkey_des() {
    PYXBuffer iv;
    PYXKRYKey k = PYXKRYUtility::generateKey_DES(&iv, nullptr);
    PYXKRYKey other = PYXKRYUtility::generateKey_DES(nullptr, nullptr);
    std::printf("key %u iv %u other %u\n", k.getKeyBlob().getLength(), iv.getLength(),
                other.getKeyBlob().getLength());
    return 0;
}

int p8decrypt(char** argv) {
    PYXASNEncryptedPrivateKeyInfo e;
    if (!decode_file(argv[2], e))
        return 0;
    std::string password = argv[3];
    PYXASNPrivateKeyInfo k(PYXASN_SENSITIVE);
    try {
        PYXKRYUtility::getPrivateKeyInfo(e, view(password), k, nullptr);
        std::printf("%s\n", to_hex(PYXASNUtility::getDEREncoding(k)).c_str());
    } catch (const PYXException& x) {
        std::printf("error %s %d\n", x.getInstanceName().c_str(), x.getError());
    }
    return 0;
}

int p8encrypt(char** argv) {
    PYXASNPrivateKeyInfo k(PYXASN_SENSITIVE);
    if (!decode_file(argv[3], k))
        return 0;
    std::string password = argv[4];
    PYXASNEncryptedPrivateKeyInfo e;
    try {
        PYXKRYUtility::getEncryptedPrivateKeyInfo(
            static_cast<PYXASNOID::Type>(std::strtol(argv[2], nullptr, 0)), k, view(password), e,
            nullptr);
        PYXASNUtility::writeDEREncodingToFile(argv[5], e);
        std::printf("ok\n");
    } catch (const PYXException& x) {
        std::printf("error %s %d\n", x.getInstanceName().c_str(), x.getError());
    }
    return 0;
}

void answer(const char* name, bool (*check)(void*), void* arg) {
    try {
        std::printf("%s: %s\n", name, check(arg) ? "yes" : "no");
    } catch (const PYXException& e) {
        print_error(name, e);
    }
}

int selfsigned(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        PYXASNx509Certificate c;
        if (!decode_file(argv[i], c))
            continue;
        answer(
            argv[i],
            [](void* p) {
                return PYXKRYUtility::isSelfSigned(*static_cast<PYXASNx509Certificate*>(p),
                                                   nullptr);
            },
            &c);
    }
    return 0;
}

int signedby(char** argv) {
    PYXASNx509Certificate pair[2];
    if (!decode_file(argv[2], pair[0]) || !decode_file(argv[3], pair[1]))
        return 0;
    answer(
        "signedby",
        [](void* p) {
            auto* c = static_cast<PYXASNx509Certificate*>(p);
            return PYXKRYUtility::isSignedBy(c[0], c[1], nullptr);
        },
        pair);
    return 0;
}

int verifyother(char** argv) {
    PYXASNx509Certificate c;
    if (!decode_file(argv[2], c))
        return 0;
    answer(
        "verifyother",
        [](void* p) {
            auto* c = static_cast<PYXASNx509Certificate*>(p);
            std::string other = "another message";
            return PYXKRYUtility::verifyData(c->tbsCertificate.subjectPublicKeyInfo,
                                             c->signatureAlgorithm, view(other), c->signatureValue,
                                             nullptr);
        },
        &c);
    return 0;
}

int spkac(char** argv) {
    PYXASNSignedPublicKeyAndChallenge s;
    if (!decode_file(argv[2], s))
        return 0;
    answer(
        "spkac",
        [](void* p) {
            auto* s = static_cast<PYXASNSignedPublicKeyAndChallenge*>(p);
            PYXBuffer signedPart = PYXASNUtility::getDEREncoding(s->publicKeyAndChallenge);
            return PYXKRYUtility::verifyData(s->publicKeyAndChallenge.spki, s->signatureAlgorithm,
                                             signedPart.get(), s->signature, nullptr);
        },
        &s);
    return 0;
}

int modulus(char** argv) {
    PYXASNx509Certificate c;
    if (!decode_file(argv[2], c))
        return 0;
    std::printf("%u\n", PYXKRYUtility::getModulusBits_RSA(c.tbsCertificate.subjectPublicKeyInfo));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string c = argc >= 2 ? argv[1] : "";
    try {
        if (c == "attach")
            return attach();
        if (c == "digest" && argc >= 4)
            return digest(argc, argv);
        if (c == "encrypt-des" && argc >= 5)
            return encrypt_des(argv);
        if (c == "genkey-des")
            return genkey_des();
        if (c == "p8decrypt" && argc >= 4)
            return p8decrypt(argv);
        if (c == "p8encrypt" && argc >= 6)
            return p8encrypt(argv);
        if (c == "selfsigned")
            return selfsigned(argc, argv);
        if (c == "signedby" && argc >= 4)
            return signedby(argv);
        if (c == "verifyother" && argc >= 3)
            return verifyother(argv);
        if (c == "spkac" && argc >= 3)
            return spkac(argv);
        if (c == "modulus" && argc >= 3)
            return modulus(argv);
    } catch (const PYXException& e) {
        print_error(c.c_str(), e);
        return 1;
    }
    std::fprintf(stderr, "usage: see the head of pyxkryprobe.cpp\n");
    return 2;
}
