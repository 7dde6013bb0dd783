// The record layer (tlsrecord.h).
#include "tlsrecord.h"

#include <cstring>

#include "pyxtlsapi.h"
#include "tlsalerts.h"

namespace {

void putUint64(unsigned char* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

std::size_t hashBlocks(std::size_t bytes) { return (bytes + 9 + 63) / 64; }

}  // namespace

// ---- TLSRecordMac ----

TLSRecordMac::TLSRecordMac(const PYXKRYAlgorithmFactory& f, std::uint16_t version, TLSHash hash,
                           const TLSBytes& secret)
    : m_factory(f),
      m_version(version),
      m_hash(hash),
      m_secret(secret),
      m_fast(version == kSSL3Version
                 ? TLSPrefixedHash::ssl3Mac(hash, secret.data(), secret.size())
                 : TLSPrefixedHash::hmac(hash, secret.data(), secret.size())) {}

TLSRecordMac::~TLSRecordMac() = default;

std::size_t TLSRecordMac::innerPrefix() const {
    if (m_version == kSSL3Version)
        return length() + (m_hash == TLSHash::MD5 ? 48 : 40) + 11;
    return 64 + 13;
}

TLSBytes TLSRecordMac::compute(std::uint64_t sequence, std::uint8_t type,
                               const unsigned char* data, std::size_t n) const {
    TLSBytes out(length());
    if (!computeInto(sequence, type, data, n, out.data()))
        out.clear();
    return out;
}

bool TLSRecordMac::computeInto(std::uint64_t sequence, std::uint8_t type,
                               const unsigned char* data, std::size_t n,
                               unsigned char* out) const {
    unsigned char header[13];
    putUint64(header, sequence);
    header[8] = type;
    std::size_t at = 9;
    if (m_version != kSSL3Version) {
        header[at++] = static_cast<unsigned char>(m_version >> 8);
        header[at++] = static_cast<unsigned char>(m_version);
    }
    header[at++] = static_cast<unsigned char>(n >> 8);
    header[at++] = static_cast<unsigned char>(n);
    if (m_fast) {
        m_fast->run({{header, at}, {data, n}}, out);
        return true;
    }
    TLSBytes mac = computeByProvider(header, at, data, n);
    if (mac.size() != length())
        return false;
    std::memcpy(out, mac.data(), mac.size());
    return true;
}

TLSBytes TLSRecordMac::computeByProvider(const unsigned char* header, std::size_t at,
                                         const unsigned char* data, std::size_t n) const {
    if (m_version != kSSL3Version) {
        TLSBytes input(header, header + at);
        input.insert(input.end(), data, data + n);
        return tlscrypto::hmac(m_factory, m_hash, m_secret, input.data(), input.size());
    }
    std::size_t padLength = m_hash == TLSHash::MD5 ? 48 : 40;
    unsigned char pad[48];
    TLSDigest d(m_factory, m_hash);
    d.update(m_secret.data(), m_secret.size());
    std::memset(pad, 0x36, padLength);
    d.update(pad, padLength);
    d.update(header, at);
    d.update(data, n);
    TLSBytes inner = d.final();
    d.update(m_secret.data(), m_secret.size());
    std::memset(pad, 0x5c, padLength);
    d.update(pad, padLength);
    d.update(inner.data(), inner.size());
    return d.final();
}

void TLSRecordMac::burn(std::size_t blocks) const {
    if (blocks == 0)
        return;
    if (m_fast) {
        m_fast->burn(blocks);
        return;
    }
    TLSDigest dummy(m_factory, m_hash);
    static const unsigned char kZeros[64] = {0};
    for (std::size_t i = 0; i < blocks; ++i)
        dummy.update(kZeros, sizeof kZeros);
    dummy.final();
}

// ---- TLSRecordLayer ----

TLSRecordLayer::TLSRecordLayer(const PYXKRYAlgorithmFactory& f, int fd, bool nonBlockingMode)
    : m_factory(f), m_io(fd, nonBlockingMode) {}

TLSRecordLayer::~TLSRecordLayer() = default;

void TLSRecordLayer::setVersion(std::uint16_t version, bool checkIncoming) {
    m_version = version;
    m_checkVersion = checkIncoming;
}

bool TLSRecordLayer::preparePending(const TLSSuite& suite, const TLSKeyBlock& keys,
                                    bool isClient) {
    auto make = [&](Direction& d, bool clientSide, bool encrypt) {
        const TLSBytes& key = clientSide ? keys.clientKey : keys.serverKey;
        const TLSBytes& iv = clientSide ? keys.clientIV : keys.serverIV;
        const TLSBytes& mac = clientSide ? keys.clientMac : keys.serverMac;
        d.cipher = TLSCipher::make(m_factory, suite.cipher, encrypt, key, iv);
        d.mac = std::make_unique<TLSRecordMac>(m_factory, m_version, suite.mac, mac);
        d.sequence = 0;
        return d.cipher != nullptr;
    };
    return make(m_pendingWrite, isClient, true) && make(m_pendingRead, !isClient, false);
}

void TLSRecordLayer::activateRead() {
    m_read = std::move(m_pendingRead);
    m_pendingRead = Direction();
}

void TLSRecordLayer::activateWrite() {
    m_write = std::move(m_pendingWrite);
    m_pendingWrite = Direction();
}

void TLSRecordLayer::unread(const unsigned char* data, std::size_t length) {
    m_in.insert(m_in.begin(), data, data + length);
}

int TLSRecordLayer::fail(int code, std::uint8_t alert) {
    sendAlert(tlsalert::kFatal, alert, false);
    return code;
}

int TLSRecordLayer::readRecord(std::uint8_t& type, TLSBytes& body, bool wait) {
    const bool ssl3 = m_version == kSSL3Version;
    // Whatever the socket holds is taken (up to a record's worth a call): the
    // records of a flight usually come in one read.
    int rc = m_io.fill(m_in, 5, wait, true);
    if (rc != PYX_OK)
        return rc;
    type = m_in[0];
    std::size_t length = static_cast<std::size_t>(m_in[3]) << 8 | m_in[4];
    std::uint16_t version = static_cast<std::uint16_t>(m_in[1] << 8 | m_in[2]);
    if (type < tlsrecord::kChangeCipherSpec || type > tlsrecord::kApplicationData ||
        m_in[1] != 3 || (m_checkVersion && version != m_version))
        return fail(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    // Refused from the header, before any of the body is read.
    if (length > tlsrecord::kMaxCiphertext ||
        (!m_read.cipher && length > tlsrecord::kMaxPlaintext))
        return fail(PYX_ERROR_BAD_MESSAGE,
                    ssl3 ? tlsalert::kUnexpectedMessage : tlsalert::kRecordOverflow);
    rc = m_io.fill(m_in, 5 + length, wait, true);
    if (rc != PYX_OK)
        return rc;
    body.assign(m_in.begin() + 5, m_in.begin() + 5 + length);
    m_in.erase(m_in.begin(), m_in.begin() + 5 + length);
    rc = decode(type, body);
    if (rc != PYX_OK)
        return rc;
    if (body.size() > tlsrecord::kMaxPlaintext)
        return fail(PYX_ERROR_BAD_MESSAGE,
                    ssl3 ? tlsalert::kUnexpectedMessage : tlsalert::kRecordOverflow);
    // Handshake bytes count as progress where they are taken (readHandshake).
    if (body.empty() || (type == tlsrecord::kAlert && body[0] == tlsalert::kWarning))
        return idleRecord();
    if (type == tlsrecord::kApplicationData || type == tlsrecord::kChangeCipherSpec)
        m_idleRecords = 0;
    return PYX_OK;
}

int TLSRecordLayer::idleRecord() {
    if (++m_idleRecords > tlsrecord::kMaxIdleRecords)
        return fail(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
    return PYX_OK;
}

bool tlsrecord::openCBC(const TLSRecordMac& recordMac, std::uint16_t version,
                        std::uint64_t sequence, std::uint8_t type, const unsigned char* body,
                        std::size_t n, std::size_t block, std::size_t& dataLength) {
    const std::size_t macLength = recordMac.length();
    std::size_t good = ~static_cast<std::size_t>(0);
    std::size_t pad = body[n - 1];
    // pad + 1 + macLength <= n
    good &= ~tlsct::lessMask(n, pad + 1 + macLength);
    if (version == kSSL3Version) {
        good &= tlsct::lessMask(pad, block);
    } else {
        std::size_t scan = n - 1 < 255 ? n - 1 : 255;
        for (std::size_t i = 1; i <= scan; ++i) {
            std::size_t inPad = ~tlsct::lessMask(pad, i);  // i <= pad
            good &= ~(inPad & ~tlsct::equalMask(body[n - 1 - i], pad));
        }
    }
    pad &= good;
    dataLength = n - 1 - macLength - pad;
    // The received MAC, copied out from its secret position.
    TLSSecretArray<20> received;
    std::size_t maxData = n - 1 - macLength;
    std::size_t lowest = maxData > 256 ? maxData - 256 : 0;
    for (std::size_t at = lowest; at <= maxData; ++at) {
        std::size_t hit = tlsct::equalMask(at, dataLength);
        for (std::size_t j = 0; j < macLength; ++j)
            received[j] |= static_cast<unsigned char>(body[at + j] & hit);
    }
    TLSSecretArray<20> mac;
    bool computed = recordMac.computeInto(sequence, type, body, dataLength, mac.data());
    // As many hash blocks as the longest data the record could hold.
    std::size_t prefix = recordMac.innerPrefix();
    recordMac.burn(hashBlocks(prefix + maxData) - hashBlocks(prefix + dataLength));
    bool macOk = computed && tlsct::equalBytes(mac.data(), received.data(), macLength);
    return macOk && good != 0;
}

// Bad padding and bad MAC end the same way.
int TLSRecordLayer::decode(std::uint8_t type, TLSBytes& body) {
    Direction& d = m_read;
    if (!d.cipher)
        return PYX_OK;
    const std::size_t macLength = d.mac->length();
    const std::size_t block = d.cipher->blockLength();
    const std::size_t n = body.size();
    if (n < macLength + (block ? 1 : 0) || (block && n % block != 0))
        return fail(PYX_ERROR_BAD_MAC, tlsalert::kBadRecordMac);
    if (!d.cipher->update(body.data(), n, body.data()))
        return fail(PYX_ERROR_BAD_MAC, tlsalert::kBadRecordMac);
    std::size_t dataLength = n - macLength;
    if (block) {
        if (!tlsrecord::openCBC(*d.mac, m_version, d.sequence, type, body.data(), n,
                                block, dataLength))
            return fail(PYX_ERROR_BAD_MAC, tlsalert::kBadRecordMac);
    } else {
        TLSSecretArray<20> mac;
        if (!d.mac->computeInto(d.sequence, type, body.data(), dataLength, mac.data()) ||
            !tlsct::equalBytes(mac.data(), body.data() + dataLength, macLength))
            return fail(PYX_ERROR_BAD_MAC, tlsalert::kBadRecordMac);
    }
    ++d.sequence;
    body.resize(dataLength);
    return PYX_OK;
}

int TLSRecordLayer::writeRecord(std::uint8_t type, const unsigned char* data, std::size_t length,
                                bool wait, bool sendNow) {
    if (length > tlsrecord::kMaxPlaintext)
        return PYX_INTERNAL_ERROR;
    Direction& d = m_write;
    // Made in place at the end of the queue: data, MAC, padding, encrypted there.
    const std::size_t macLength = d.cipher ? d.mac->length() : 0;
    const std::size_t block = d.cipher ? d.cipher->blockLength() : 0;
    std::size_t fragment = length + macLength;
    const std::size_t pad = block ? block - 1 - fragment % block : 0;
    if (block)
        fragment += pad + 1;
    const std::size_t start = m_out.size();
    m_out.resize(start + 5 + fragment);
    unsigned char* p = m_out.data() + start;
    p[0] = type;
    p[1] = static_cast<unsigned char>(m_version >> 8);
    p[2] = static_cast<unsigned char>(m_version);
    p[3] = static_cast<unsigned char>(fragment >> 8);
    p[4] = static_cast<unsigned char>(fragment);
    unsigned char* body = p + 5;
    if (length)
        std::memcpy(body, data, length);
    if (d.cipher) {
        if (!d.mac->computeInto(d.sequence, type, body, length, body + length)) {
            m_out.resize(start);
            return PYX_ERROR_CRYPTO;
        }
        if (block)
            std::memset(body + length + macLength, static_cast<unsigned char>(pad), pad + 1);
        if (!d.cipher->update(body, fragment, body)) {
            m_out.resize(start);
            return PYX_ERROR_CRYPTO;
        }
        ++d.sequence;
    }
    return sendNow ? flush(wait) : 0;
}

int TLSRecordLayer::flush(bool wait) { return m_io.drain(m_out, wait); }

void TLSRecordLayer::sendAlert(std::uint8_t level, std::uint8_t description, bool wait) {
    if (!m_out.empty() && !wait)
        return;
    unsigned char alert[2] = {level, description};
    writeRecord(tlsrecord::kAlert, alert, 2, wait);
    m_out.clear();
}

int TLSRecordLayer::readHandshake(std::uint8_t& type, TLSBytes& body, TLSBytes& raw) {
    for (;;) {
        if (m_handshake.size() >= 4) {
            std::size_t length = static_cast<std::size_t>(m_handshake[1]) << 16 |
                                 static_cast<std::size_t>(m_handshake[2]) << 8 | m_handshake[3];
            if (length > tlsrecord::kMaxHandshakeMessage)
                return fail(PYX_ERROR_BAD_MESSAGE, m_version == kSSL3Version
                                                       ? tlsalert::kUnexpectedMessage
                                                       : tlsalert::kDecodeError);
            if (m_handshake.size() >= 4 + length) {
                type = m_handshake[0];
                raw.assign(m_handshake.begin(), m_handshake.begin() + 4 + length);
                body.assign(m_handshake.begin() + 4, m_handshake.begin() + 4 + length);
                m_handshake.erase(m_handshake.begin(), m_handshake.begin() + 4 + length);
                return PYX_OK;
            }
        }
        // The flight so far goes before waiting for the answer.
        if (!m_out.empty()) {
            int sent = flush(true);
            if (sent != 0)
                return sent;
        }
        std::uint8_t recordType = 0;
        TLSBytes record;
        int rc = readRecord(recordType, record, true);
        if (rc != PYX_OK)
            return rc;
        switch (recordType) {
        case tlsrecord::kHandshake:
            if (!record.empty())
                m_idleRecords = 0;
            m_handshake.insert(m_handshake.end(), record.begin(), record.end());
            break;
        case tlsrecord::kAlert:
            if (record.size() != 2)
                return fail(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
            m_peerAlert = record[0] << 8 | record[1];
            if (record[0] == tlsalert::kWarning && record[1] == tlsalert::kNoCertificate) {
                type = tlshs::kNoCertificateAlert;
                body.clear();
                raw.clear();
                return PYX_OK;
            }
            if (record[0] == tlsalert::kFatal || record[1] == tlsalert::kCloseNotify)
                return PYX_ERROR_SOCKET_CLOSED;
            break;
        case tlsrecord::kChangeCipherSpec:
            if (!m_handshake.empty() || record.size() != 1 || record[0] != 1)
                return fail(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
            type = tlshs::kChangeCipherSpecSeen;
            body.clear();
            raw.clear();
            return PYX_OK;
        default:
            return fail(PYX_ERROR_BAD_MESSAGE, tlsalert::kUnexpectedMessage);
        }
    }
}
