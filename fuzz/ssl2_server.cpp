// The SSL 2.0 server from arbitrary client bytes. Input: one control byte,
// then everything a client sends, from a first record in the SSL 2.0 format
// (compatible hellos included). Control bit 0 asks for a client
// certificate, bit 1 switches the rollback check on, bit 2 instead feeds
// the bytes to the record layer of one kind (bits 4-6) with fixed keys.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pyxkrycompositealgorithmfactory.h"
#include "sessioncache.h"
#include "ssl2server.h"
#include "tlsvalidation.h"

namespace {

class InputTransport : public ssl2::Transport {
public:
    InputTransport(const std::uint8_t* p, std::size_t n) : m_p(p), m_left(n) {}
    int readFully(std::uint8_t* p, std::size_t n) override {
        if (n > m_left)
            return 420;
        std::memcpy(p, m_p, n);
        m_p += n;
        m_left -= n;
        return 0;
    }
    int writeFully(const std::uint8_t*, std::size_t) override { return 0; }

private:
    const std::uint8_t* m_p;
    std::size_t m_left;
};

struct Fixture {
    TLSValidation validation;
    std::unique_ptr<ssl2::Crypto> crypto;
    std::unique_ptr<TLSSessionCache> cache;
    ssl2::ServerConfig config;

    Fixture() {
        if (validation.attachFactory() != 0)
            std::abort();
        crypto = std::make_unique<ssl2::Crypto>(*validation.factory());
        cache = std::make_unique<TLSSessionCache>(256, 100);
        EVP_PKEY* key = EVP_RSA_gen(512);
        if (!key)
            std::abort();
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
        unsigned char* der = nullptr;
        int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
        config.rsaDecrypt = ssl2::rawRSADecrypt(der, static_cast<std::size_t>(n));
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO_free(p8);
        EVP_PKEY_free(key);
        if (!config.rsaDecrypt)
            std::abort();
        config.crypto = crypto.get();
        config.kinds = "713642";
        config.certificate.assign(300, 0x30);  // the client is not the engine: any bytes
        config.modulusBytes = 64;
        config.cache = cache.get();
        config.validateClient = [](const ssl2::Bytes&) { return 414; };
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void records(const ssl2::Crypto& crypto, int code, const std::uint8_t* data, std::size_t size) {
    const ssl2::Kind* kind = ssl2::kindByCode(code);
    if (!kind)
        kind = ssl2::kindByCode(1);
    InputTransport in(data, size);
    ssl2::RecordLayer layer(in, crypto);
    ssl2::SecretBytes read(kind->keyBytes, 0x21), write(kind->keyBytes, 0x42);
    if (!layer.startCipher(*kind, read, write, ssl2::Bytes(kind->keyArg, 0x5A)))
        std::abort();
    ssl2::Bytes out;
    while (layer.read(out) == 0) layer.writeAll(out.data(), out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    Fixture& f = fixture();
    const std::uint8_t control = data[0];
    ++data;
    --size;
    if (control & 4) {
        records(*f.crypto, (control >> 4) & 7, data, size);
        return 0;
    }
    InputTransport in(data, size);
    ssl2::RecordLayer layer(in, *f.crypto);
    ssl2::Bytes first;
    if (layer.read(first) != 0)
        return 0;
    ssl2::ClientHello hello;
    if (ssl2::parseClientHello(first, hello) != 0 || hello.version >= 0x0300)
        return 0;
    ssl2::ServerConfig config = f.config;
    config.requestCertificate = control & 1;
    config.rollbackCheck = control & 2;
    ssl2::ServerResult result;
    if (ssl2::serverHandshake(layer, hello, config, result) == 0) {
        ssl2::Bytes out;
        while (layer.read(out) == 0) layer.writeAll(out.data(), out.size());
    }
    return 0;
}
