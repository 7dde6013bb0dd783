// Suites and key derivation (tlskeys.h).
#include "tlskeys.h"

#include <cstring>

namespace {

using K = TLSCipher::Kind;
const TLSSuite kSuites[] = {
    {0x01, K::Null, TLSHash::MD5, 0, 0, 0, 0},
    {0x02, K::Null, TLSHash::SHA1, 0, 0, 0, 0},
    {0x03, K::RC4, TLSHash::MD5, 5, 16, 0, 512},
    {0x04, K::RC4, TLSHash::MD5, 16, 16, 0, 0},
    {0x05, K::RC4, TLSHash::SHA1, 16, 16, 0, 0},
    {0x06, K::RC2, TLSHash::MD5, 5, 16, 8, 512},
    {0x09, K::DES, TLSHash::SHA1, 8, 8, 8, 0},
    {0x0A, K::DES3, TLSHash::SHA1, 24, 24, 8, 0},
    {0x62, K::DES, TLSHash::SHA1, 8, 8, 8, 1024},
    {0x64, K::RC4, TLSHash::SHA1, 7, 16, 0, 1024},
};

const unsigned char kPad1 = 0x36;
const unsigned char kPad2 = 0x5c;

TLSBytes randoms(const unsigned char a[32], const unsigned char b[32]) {
    TLSBytes r(a, a + 32);
    r.insert(r.end(), b, b + 32);
    return r;
}

TLSBytes take(const TLSBytes& block, std::size_t& at, std::size_t n) {
    TLSBytes out(block.begin() + at, block.begin() + at + n);
    at += n;
    return out;
}

// MD5 or SHA-1 of master + pad2 + H(messages + sender + master + pad1).
TLSBytes ssl3Part(const PYXKRYAlgorithmFactory& f, TLSHash h, const TLSBytes& master,
                  const unsigned char* sender, const TLSBytes& messages) {
    std::size_t padLength = h == TLSHash::MD5 ? 48 : 40;
    TLSDigest d(f, h);
    unsigned char pad[48];
    d.update(messages.data(), messages.size());
    if (sender)
        d.update(sender, 4);
    d.update(master.data(), master.size());
    std::memset(pad, kPad1, padLength);
    d.update(pad, padLength);
    TLSBytes inner = d.final();
    d.update(master.data(), master.size());
    std::memset(pad, kPad2, padLength);
    d.update(pad, padLength);
    d.update(inner.data(), inner.size());
    return d.final();
}

TLSBytes bothHashes(const PYXKRYAlgorithmFactory& f, const TLSBytes& messages) {
    TLSBytes out = tlscrypto::digest(f, TLSHash::MD5, messages.data(), messages.size());
    TLSBytes sha = tlscrypto::digest(f, TLSHash::SHA1, messages.data(), messages.size());
    out.insert(out.end(), sha.begin(), sha.end());
    return out;
}

}  // namespace

const TLSSuite* tlsSuite(std::uint8_t code) {
    for (const TLSSuite& s : kSuites)
        if (s.code == code)
            return &s;
    return nullptr;
}

namespace tlskeys {

std::size_t macLength(const TLSSuite& suite) { return tlscrypto::hashLength(suite.mac); }

TLSBytes masterSecret(const PYXKRYAlgorithmFactory& f, std::uint16_t version,
                      const TLSBytes& premaster, const unsigned char clientRandom[32],
                      const unsigned char serverRandom[32]) {
    TLSBytes seed = randoms(clientRandom, serverRandom);
    if (version == kSSL3Version)
        return tlscrypto::ssl3Expand(f, premaster, seed.data(), seed.size(), 48);
    return tlscrypto::prf(f, premaster, "master secret", seed.data(), seed.size(), 48);
}

bool keyBlock(const PYXKRYAlgorithmFactory& f, std::uint16_t version, const TLSSuite& suite,
              const TLSBytes& master, const unsigned char clientRandom[32],
              const unsigned char serverRandom[32], TLSKeyBlock& out) {
    std::size_t mac = macLength(suite);
    std::size_t n = 2 * (mac + suite.keyMaterial + suite.ivLength);
    TLSBytes seed = randoms(serverRandom, clientRandom);
    TLSBytes block = version == kSSL3Version
                         ? tlscrypto::ssl3Expand(f, master, seed.data(), seed.size(), n)
                         : tlscrypto::prf(f, master, "key expansion", seed.data(), seed.size(), n);
    if (block.size() != n)
        return false;
    std::size_t at = 0;
    out.clientMac = take(block, at, mac);
    out.serverMac = take(block, at, mac);
    out.clientKey = take(block, at, suite.keyMaterial);
    out.serverKey = take(block, at, suite.keyMaterial);
    out.clientIV = take(block, at, suite.ivLength);
    out.serverIV = take(block, at, suite.ivLength);
    if (!suite.exportBits)
        return true;
    TLSBytes cs = randoms(clientRandom, serverRandom);
    TLSBytes sc = randoms(serverRandom, clientRandom);
    if (version == kSSL3Version) {
        auto md5Of = [&](const TLSBytes& key, const TLSBytes& r, std::size_t length) {
            TLSBytes input(key);
            input.insert(input.end(), r.begin(), r.end());
            TLSBytes h = tlscrypto::digest(f, TLSHash::MD5, input.data(), input.size());
            h.resize(length);
            return h;
        };
        out.clientKey = md5Of(out.clientKey, cs, suite.expandedKey);
        out.serverKey = md5Of(out.serverKey, sc, suite.expandedKey);
        out.clientIV = md5Of(TLSBytes(), cs, suite.ivLength);
        out.serverIV = md5Of(TLSBytes(), sc, suite.ivLength);
    } else {
        out.clientKey = tlscrypto::prf(f, out.clientKey, "client write key", cs.data(), cs.size(),
                                       suite.expandedKey);
        out.serverKey = tlscrypto::prf(f, out.serverKey, "server write key", cs.data(), cs.size(),
                                       suite.expandedKey);
        TLSBytes ivs = tlscrypto::prf(f, TLSBytes(), "IV block", cs.data(), cs.size(),
                                      2 * suite.ivLength);
        if (ivs.size() != 2 * suite.ivLength)
            return false;
        out.clientIV.assign(ivs.begin(), ivs.begin() + suite.ivLength);
        out.serverIV.assign(ivs.begin() + suite.ivLength, ivs.end());
    }
    return out.clientKey.size() == suite.expandedKey && out.serverKey.size() == suite.expandedKey;
}

TLSBytes finished(const PYXKRYAlgorithmFactory& f, std::uint16_t version, const TLSBytes& master,
                  bool fromClient, const TLSBytes& messages) {
    if (version == kSSL3Version) {
        static const unsigned char kClient[] = {0x43, 0x4C, 0x4E, 0x54};
        static const unsigned char kServer[] = {0x53, 0x52, 0x56, 0x52};
        const unsigned char* sender = fromClient ? kClient : kServer;
        TLSBytes out = ssl3Part(f, TLSHash::MD5, master, sender, messages);
        TLSBytes sha = ssl3Part(f, TLSHash::SHA1, master, sender, messages);
        out.insert(out.end(), sha.begin(), sha.end());
        return out;
    }
    TLSBytes hashes = bothHashes(f, messages);
    return tlscrypto::prf(f, master, fromClient ? "client finished" : "server finished",
                          hashes.data(), hashes.size(), 12);
}

TLSBytes certificateVerifyHash(const PYXKRYAlgorithmFactory& f, std::uint16_t version,
                               const TLSBytes& master, const TLSBytes& messages) {
    if (version != kSSL3Version)
        return bothHashes(f, messages);
    TLSBytes out = ssl3Part(f, TLSHash::MD5, master, nullptr, messages);
    TLSBytes sha = ssl3Part(f, TLSHash::SHA1, master, nullptr, messages);
    out.insert(out.end(), sha.begin(), sha.end());
    return out;
}

}  // namespace tlskeys
