// The SSL 3.0 and TLS 1.0 cipher suites of the engine and what their keys
// are made from: master secret, key block, export keys and vectors,
// Finished and CertificateVerify hashes.
#ifndef TLSKEYS_H
#define TLSKEYS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "tlscrypto.h"

constexpr std::uint16_t kSSL3Version = 0x0300;
constexpr std::uint16_t kTLS1Version = 0x0301;

struct TLSSuite {
    std::uint8_t code;  // the low byte of the suite number
    TLSCipher::Kind cipher;
    TLSHash mac;
    std::size_t keyMaterial;   // bytes of key taken from the key block
    std::size_t expandedKey;   // final key length of an export suite
    std::size_t ivLength;
    unsigned exportBits;       // 0, or the largest RSA key of the key exchange
};

// The suites in code order (00 is never negotiated and is not listed).
const TLSSuite* tlsSuite(std::uint8_t code);

struct TLSKeyBlock {
    TLSBytes clientMac, serverMac, clientKey, serverKey, clientIV, serverIV;
};

namespace tlskeys {

std::size_t macLength(const TLSSuite& suite);
TLSBytes masterSecret(const PYXKRYAlgorithmFactory& f, std::uint16_t version,
                      const TLSBytes& premaster, const unsigned char clientRandom[32],
                      const unsigned char serverRandom[32]);
// False when a primitive fails.
bool keyBlock(const PYXKRYAlgorithmFactory& f, std::uint16_t version, const TLSSuite& suite,
              const TLSBytes& master, const unsigned char clientRandom[32],
              const unsigned char serverRandom[32], TLSKeyBlock& out);
// The Finished body of the sender over the handshake messages so far.
TLSBytes finished(const PYXKRYAlgorithmFactory& f, std::uint16_t version, const TLSBytes& master,
                  bool fromClient, const TLSBytes& messages);
// The 36 bytes a CertificateVerify signs.
TLSBytes certificateVerifyHash(const PYXKRYAlgorithmFactory& f, std::uint16_t version,
                               const TLSBytes& master, const TLSBytes& messages);

}  // namespace tlskeys

#endif
