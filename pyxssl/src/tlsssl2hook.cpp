// The first bytes of a connection that are no v3 record header: an SSL 2.0
// record with a CLIENT-HELLO. Version 3.0 or 3.1 in it opens SSL 3.0 or
// TLS 1.0 when the socket has a v3 suite the client offers; otherwise SSL
// 2.0 when the socket allows it and a kind is in common.
#include "tlsserver.h"

#include <cstring>

#include "pyxtlsapi.h"
#include "sessioncache.h"
#include "ssl2server.h"
#include "tlsenvironment.h"

namespace {

bool v3SuiteInCommon(const TLSClientHello& hello, const TLSHandshakeConfig& config) {
    for (std::uint16_t code : hello.suites)
        for (std::uint8_t own : config.suites)
            if (code == own)
                return true;
    return false;
}

// The compatible hello as the v3 handshake takes it (RFC 2246 E.2).
TLSClientHello v3Hello(const ssl2::ClientHello& v2) {
    TLSClientHello out;
    out.version = v2.version;
    std::memcpy(out.random + 32 - v2.challenge.size(), v2.challenge.data(), v2.challenge.size());
    out.sessionId.assign(v2.sessionId.begin(), v2.sessionId.end());
    for (std::size_t i = 0; i + 3 <= v2.specs.size(); i += 3)
        if (v2.specs[i] == 0)
            out.suites.push_back(
                static_cast<std::uint16_t>(v2.specs[i + 1] << 8 | v2.specs[i + 2]));
    out.compressions.assign(1, '\0');
    return out;
}

}  // namespace

int tlsServerFirstBytes(TLSServerHandshake& server, const unsigned char first[5]) {
    const TLSHandshakeConfig& config = server.config();
    auto connection = std::make_shared<ssl2::Connection>(server.records().io(), *config.factory);
    ssl2::RecordLayer& records = connection->records();
    records.pushBack(first, 5);
    ssl2::Bytes message;
    if (int rc = records.read(message))
        return rc;
    ssl2::ClientHello hello;
    if (int rc = ssl2::parseClientHello(message, hello))
        return rc;
    if (hello.version >= kSSL3Version && (config.ssl3 || config.tls1)) {
        TLSClientHello v3 = v3Hello(hello);
        if (v3SuiteInCommon(v3, config))
            return server.continueFromClientHello(v3, message.data(), message.size());
    }
    if (!config.ssl2) {
        const std::uint8_t error[3] = {ssl2::kError, 0, ssl2::kNoCipherError};
        records.write(error, sizeof error);
        return PYX_ERROR_NO_CIPHERS;
    }
    ssl2::ServerConfig v2;
    v2.crypto = &connection->crypto();
    v2.kinds = config.v2Kinds;
    v2.requestCertificate = config.sessionType == PYX_SESSION_TYPE_SERVER_CLIENT_AUTH;
    v2.rollbackCheck = config.ssl3 || config.tls1;
    v2.certificate.assign(config.ownCertificate.begin(), config.ownCertificate.end());
    v2.modulusBytes = (config.ownModulusBits + 7) / 8;
    if (config.ownDecryptors && !config.ownPrivateKey.empty())
        v2.rsaDecrypt = [&config](const ssl2::Bytes& in, ssl2::SecretBytes& out) {
            return config.ownDecryptors->decrypt(config.ownPrivateKey, in.data(), in.size(), out);
        };
    else
        v2.rsaDecrypt =
            ssl2::rawRSADecrypt(reinterpret_cast<const std::uint8_t*>(config.ownPrivateKey.data()),
                                config.ownPrivateKey.size());
    if (!v2.rsaDecrypt)
        return PYX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE;
    v2.cache = config.environment->sessionCache(true);
    v2.validateClient = [&server](const ssl2::Bytes& certificate) {
        return server.validateClientChain({std::string(certificate.begin(), certificate.end())});
    };
    ssl2::ServerResult result;
    if (int rc = ssl2::serverHandshake(records, hello, v2, result))
        return rc;
    TLSHandshakeResult& out = server.mutableResult();
    out.version = kSSL2Version;
    out.suite = static_cast<std::uint8_t>(result.kind);
    out.sessionId.assign(result.sessionId.begin(), result.sessionId.end());
    out.resumed = result.resumed;
    out.peerCertificate.assign(result.peerCertificate.begin(), result.peerCertificate.end());
    out.ssl2 = std::move(connection);
    return PYX_OK;
}
