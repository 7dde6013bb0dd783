// SSL 2.0 records (ssl2record.h).
#include "ssl2record.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string.h>

#include "pyxtlsapi.h"

namespace ssl2 {

// ---- kinds ----

namespace {

const Kind kKinds[] = {
    {1, {0x01, 0x00, 0x80}, 16, 0, 0, 1, Kind::RC4},
    {2, {0x02, 0x00, 0x80}, 16, 11, 0, 1, Kind::RC4},
    {3, {0x03, 0x00, 0x80}, 16, 0, 8, 8, Kind::RC2},
    {4, {0x04, 0x00, 0x80}, 16, 11, 8, 8, Kind::RC2},
    {6, {0x06, 0x00, 0x40}, 8, 0, 8, 8, Kind::DES},
    {7, {0x07, 0x00, 0xC0}, 24, 0, 8, 8, Kind::DES3},
};

}  // namespace

const Kind* kindByCode(int code) {
    for (const Kind& k : kKinds)
        if (k.code == code)
            return &k;
    return nullptr;
}

const Kind* kindByBytes(const std::uint8_t* b) {
    for (const Kind& k : kKinds)
        if (std::memcmp(k.bytes, b, 3) == 0)
            return &k;
    return nullptr;
}

int kindOfListChar(char c) {
    if (c < '1' || c > '9')
        return 0;
    return kindByCode(c - '0') ? c - '0' : 0;
}

// ---- Crypto ----

void Crypto::md5(std::initializer_list<Piece> pieces, std::uint8_t out[16]) const {
    TLSDigest d(m_factory, TLSHash::MD5);
    for (const Piece& p : pieces)
        if (p.size)
            d.update(p.data, p.size);
    TLSBytes result = d.final();
    if (result.size() == 16)
        std::memcpy(out, result.data(), 16);
    else
        std::memset(out, 0, 16);
}

void Crypto::random(std::uint8_t* out, std::size_t n) const {
    TLSBytes r = tlscrypto::random(m_factory, n);
    if (r.size() != n)
        throw std::runtime_error("no random data");
    std::memcpy(out, r.data(), n);
}

std::unique_ptr<TLSCipher> Crypto::cipher(const Kind& kind, const SecretBytes& key, const Bytes& iv,
                                          bool encrypt) const {
    TLSCipher::Kind c = TLSCipher::Kind::RC4;
    switch (kind.cipher) {
        case Kind::RC4:
            c = TLSCipher::Kind::RC4;
            break;
        case Kind::RC2:
            c = TLSCipher::Kind::RC2;
            break;
        case Kind::DES:
            c = TLSCipher::Kind::DES;
            break;
        case Kind::DES3:
            c = TLSCipher::Kind::DES3;
            break;
    }
    return TLSCipher::make(m_factory, c, encrypt, key, TLSBytes(iv.begin(), iv.end()));
}

// ---- key material ----

SecretBytes keyMaterial(const Crypto& crypto, const SecretBytes& masterKey, const Bytes& challenge,
                        const Bytes& connectionId, unsigned keyBytes) {
    SecretBytes out(((2 * keyBytes + 15) / 16) * 16);
    for (std::size_t i = 0; i * 16 < out.size(); ++i) {
        const std::uint8_t digit = static_cast<std::uint8_t>('0' + i);
        crypto.md5({{masterKey.data(), masterKey.size()},
                    {&digit, 1},
                    {challenge.data(), challenge.size()},
                    {connectionId.data(), connectionId.size()}},
                   out.data() + 16 * i);
    }
    out.resize(2 * keyBytes);
    return out;
}

// ---- RecordLayer ----

RecordLayer::~RecordLayer() = default;

void RecordLayer::pushBack(const std::uint8_t* p, std::size_t n) {
    m_pending.insert(m_pending.end(), p, p + n);
}

int RecordLayer::readBytes(std::uint8_t* p, std::size_t n) {
    if (n == 0)
        return PYX_OK;
    std::size_t fromPending = 0;
    if (m_pendingAt < m_pending.size()) {
        fromPending = std::min(n, m_pending.size() - m_pendingAt);
        std::memcpy(p, m_pending.data() + m_pendingAt, fromPending);
        m_pendingAt += fromPending;
        if (m_pendingAt == m_pending.size()) {
            m_pending.clear();
            m_pendingAt = 0;
        }
    }
    if (fromPending == n)
        return PYX_OK;
    return m_transport.readFully(p + fromPending, n - fromPending);
}

void RecordLayer::mac(const SecretBytes& key, const std::uint8_t* data, std::size_t n,
                      std::uint32_t seq, std::uint8_t out[16]) const {
    const std::uint8_t s[4] = {static_cast<std::uint8_t>(seq >> 24),
                               static_cast<std::uint8_t>(seq >> 16),
                               static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq)};
    m_crypto.md5({{key.data(), key.size()}, {data, n}, {s, 4}}, out);
}

int RecordLayer::read(Bytes& out) {
    out.clear();
    std::uint8_t header[3];
    if (int rc = readBytes(header, 2))
        return rc;
    std::size_t length;
    std::size_t padding = 0;
    if (header[0] & 0x80) {
        length = (static_cast<std::size_t>(header[0] & 0x7F) << 8) | header[1];
    } else {
        length = (static_cast<std::size_t>(header[0] & 0x3F) << 8) | header[1];
        if (int rc = readBytes(header + 2, 1))
            return rc;
        padding = header[2];
    }
    const std::uint32_t seq = m_readSeq++;
    m_scratch.resize(length);
    if (int rc = readBytes(m_scratch.data(), length))
        return rc;
    if (!m_kind) {
        if (padding != 0 || length == 0)
            return PYX_ERROR_BAD_MESSAGE;
        out.assign(m_scratch.begin(), m_scratch.end());
        return PYX_OK;
    }
    // Every failure of a protected record looks the same to the peer.
    // Data, MAC and padding fill whole blocks and the MAC covers the padding:
    // up to a whole block of it opens nothing. A stream cipher has none.
    const std::size_t block = m_kind->blockSize;
    const std::size_t mostPadding = block > 1 ? block : 0;
    if (length < kMacSize + padding || length % block != 0 || padding > mostPadding)
        return PYX_ERROR_BAD_MAC;
    if (!m_decrypt->update(m_scratch.data(), length, m_scratch.data()))
        return PYX_ERROR_BAD_MAC;
    TLSSecretArray<kMacSize> expected;
    mac(m_readKey, m_scratch.data() + kMacSize, length - kMacSize, seq, expected.data());
    const bool good = tlsct::equalBytes(expected.data(), m_scratch.data(), kMacSize);
    if (!good)
        return PYX_ERROR_BAD_MAC;
    out.assign(m_scratch.begin() + kMacSize, m_scratch.end() - padding);
    return PYX_OK;
}

std::size_t RecordLayer::maxData() const {
    if (!m_kind)
        return kMaxTwoByte;
    if (m_kind->blockSize == 1)
        return kMaxTwoByte - kMacSize;
    return (kMaxThreeByte / m_kind->blockSize) * m_kind->blockSize - kMacSize;
}

int RecordLayer::write(const std::uint8_t* p, std::size_t n) {
    if (n > maxData())
        return PYX_INTERNAL_ERROR;
    const std::uint32_t seq = m_writeSeq++;
    Bytes record;
    if (!m_kind) {
        record.reserve(n + 2);
        record.push_back(static_cast<std::uint8_t>(0x80 | (n >> 8)));
        record.push_back(static_cast<std::uint8_t>(n));
        record.insert(record.end(), p, p + n);
        return m_transport.writeFully(record.data(), record.size());
    }
    const std::size_t block = m_kind->blockSize;
    const std::size_t padding = (block - (kMacSize + n) % block) % block;
    const std::size_t length = kMacSize + n + padding;
    const std::size_t headerSize = padding ? 3 : 2;
    record.resize(headerSize + length);
    if (padding) {
        record[0] = static_cast<std::uint8_t>(length >> 8);
        record[1] = static_cast<std::uint8_t>(length);
        record[2] = static_cast<std::uint8_t>(padding);
    } else {
        record[0] = static_cast<std::uint8_t>(0x80 | (length >> 8));
        record[1] = static_cast<std::uint8_t>(length);
    }
    std::uint8_t* body = record.data() + headerSize;
    if (n)
        std::memcpy(body + kMacSize, p, n);
    std::memset(body + kMacSize + n, 0, padding);
    mac(m_writeKey, body + kMacSize, n + padding, seq, body);
    if (!m_encrypt->update(body, length, body)) {
        explicit_bzero(record.data(), record.size());
        return PYX_ERROR_IO;
    }
    return m_transport.writeFully(record.data(), record.size());
}

int RecordLayer::writeAll(const std::uint8_t* p, std::size_t n) {
    const std::size_t most = maxData();
    do {
        std::size_t piece = n < most ? n : most;
        if (int rc = write(p, piece))
            return rc;
        p += piece;
        n -= piece;
    } while (n > 0);
    return PYX_OK;
}

bool RecordLayer::startCipher(const Kind& kind, const SecretBytes& readKey,
                              const SecretBytes& writeKey, const Bytes& iv) {
    m_decrypt = m_crypto.cipher(kind, readKey, iv, false);
    m_encrypt = m_crypto.cipher(kind, writeKey, iv, true);
    if (!m_decrypt || !m_encrypt) {
        m_decrypt.reset();
        m_encrypt.reset();
        return false;
    }
    m_readKey = readKey;
    m_writeKey = writeKey;
    m_kind = &kind;
    return true;
}

}  // namespace ssl2
