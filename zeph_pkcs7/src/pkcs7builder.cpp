// The PKCS #7 builder: the build operations by protection kind, the data
// content, and parse, which unwraps any nesting of data, signed and
// enveloped data.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "pyxasnutility.h"
#include "pyxder.h"
#include "pyxexception.h"
#include "pyxstdexcept.h"
#include "pyxzephsign.h"
#include "pyxzephutil.h"
#include "zephsignint.h"

const char kZephBuilderSource[] = "zeph_pkcs7/src/pkcs7builder";

namespace {

const char* const kSource = kZephBuilderSource;

// Nesting deeper than this is no message of ours: its layers would only
// be unwrapped to exhaust the stack.
const unsigned kMaxLayers = 16;

}  // namespace

namespace zephsign {

bool contentsOf(const PYXASNCBuffer& element, PYXASNCBuffer& contents) {
    unsigned char* pos = element.current;
    std::uint32_t remaining = element.remaining;
    std::uint32_t tag = 0, constructed = 0, cls = 0, definite = 0, length = 0;
    if (pyxasn_GetType(&pos, &remaining, &tag, &constructed, &cls) != 0 ||
        pyxasn_GetLength(&pos, &remaining, &definite, &length) != 0 || !definite ||
        length > remaining)
        return false;
    contents.set(pos, length);
    return true;
}

bool encode(const PYXASNObject& object, PYXASNBuffer& out) {
    out.clear();
    try {
        return object.write(out) == 0;
    } catch (const PYXBadAlloc&) {
        return false;
    }
}

bool decode(const PYXASNCBuffer& bytes, PYXASNObject& object) {
    PYXASNCBuffer view(bytes);
    try {
        return object.read(view) == 0;
    } catch (const PYXBadAlloc&) {
        return false;
    }
}

bool copy(const PYXASNObject& from, PYXASNObject& to) {
    PYXASNBuffer der(from.get_secure());
    return encode(from, der) && decode(der, to);
}

bool writeContentInfo(int row, unsigned char tag, const PYXASNCBuffer& content,
                      PYXASNBuffer& out) {
    const gss_OID oid = ZEPHGetOID(row);
    const PYXDERHeader inner(tag, content.remaining);
    const std::uint64_t element = (tag ? inner.size() : 0) + std::uint64_t(content.remaining);
    const PYXDERHeader explicitTag(0xA0, element);
    const PYXDERHeader type(0x06, oid->length);
    const std::uint64_t body = type.size() + oid->length + explicitTag.size() + element;
    const PYXDERHeader sequence(0x30, body);
    if (sequence.size() + body > 0xFFFFFFFFu)
        return false;
    const auto size = static_cast<std::uint32_t>(sequence.size() + body);
    try {
        if (out.clear() != 0 || out.extend(size) != 0)
            return false;
        bool ok = out.append(sequence.data(), sequence.size()) == 0 &&
                  out.append(type.data(), type.size()) == 0 &&
                  out.append(static_cast<const unsigned char*>(oid->elements), oid->length) == 0 &&
                  out.append(explicitTag.data(), explicitTag.size()) == 0 &&
                  (!tag || out.append(inner.data(), inner.size()) == 0) &&
                  (!content.remaining || out.append(content.current, content.remaining) == 0);
        return ok;
    } catch (const PYXBadAlloc&) {
        return false;
    }
}

}  // namespace zephsign

PYXZEPHPKCS7Builder::PYXZEPHPKCS7Builder()
    : m_pki(nullptr), m_kry(pyx_new<PYXZEPHKry>()), m_sendCerts(1) {}

PYXZEPHPKCS7Builder::~PYXZEPHPKCS7Builder() {
    delete m_kry;
}

PYXZEPHPKCS7Builder& PYXZEPHPKCS7Builder::operator=(const PYXZEPHPKCS7Builder& other) {
    m_pki = other.m_pki;
    m_sendCerts = other.m_sendCerts;
    return *this;
}

void PYXZEPHPKCS7Builder::setPKIInterface(PYXZEPHGSSEnvPKI* pki) {
    m_pki = pki;
}

void PYXZEPHPKCS7Builder::setSendCertFlag(unsigned char flag) {
    m_sendCerts = flag;
}

unsigned PYXZEPHPKCS7Builder::convertBufferListToSingleBuffer(const PYXZEPHBufferChain* chain,
                                                              PYXASNBuffer*& out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::convertBufferListToSingleBuffer()");
    out = nullptr;
    std::uint64_t total = 0;
    if (chain)
        for (const PYXASNBuffer* b : *chain)
            if (b)
                total += b->remaining;
    // The core's buffers count 32 bits.
    if (total > 0xFFFFFFFFull) {
        zephsign::message(kSource, __LINE__, "content too long for one buffer");
        return PYXZEPH_NO_MEMORY;
    }
    std::unique_ptr<PYXASNBuffer> single(new (std::nothrow) PYXASNBuffer());
    if (!single)
        return PYXZEPH_NO_MEMORY;
    try {
        if (total && single->extend(static_cast<std::uint32_t>(total)) != 0)
            return PYXZEPH_NO_MEMORY;
        if (chain)
            for (const PYXASNBuffer* b : *chain)
                if (b && b->remaining && single->append(b->current, b->remaining) != 0)
                    return PYXZEPH_NO_MEMORY;
    } catch (const PYXBadAlloc&) {
        return PYXZEPH_NO_MEMORY;
    }
    out = single.release();
    return 0;
}

unsigned PYXZEPHPKCS7Builder::buildData(const PYXASNCBuffer& data, PYXZEPHContentInfo*& out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "PYXZEPHPKCS7Builder::buildData()");
    out = nullptr;
    std::unique_ptr<PYXZEPHContentInfo> info(new (std::nothrow) PYXZEPHContentInfo());
    if (!info)
        return PYXZEPH_NO_MEMORY;
    try {
        zephsign::setOID(info->contentType, ZEPH_OID_PKCS7_DATA);
        if (info->content.inner.data.set_value(data.current, data.remaining) != 0)
            return PYXZEPH_NO_MEMORY;
        info->content.inner.select(0);
    } catch (const PYXBadAlloc&) {
        return PYXZEPH_NO_MEMORY;
    }
    out = info.release();
    return 0;
}

unsigned PYXZEPHPKCS7Builder::parseData(const PYXZEPHContentInfo& info, PYXASNBuffer*& out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "PYXZEPHPKCS7Builder::parseData()");
    out = nullptr;
    unsigned char* bytes = nullptr;
    std::uint32_t n = 0;
    // A data content info without its content holds no bytes.
    if (info.content.is_present()) {
        if (info.content.inner.selected() != 0 || info.content.inner.data.get_value(bytes, n) != 0)
            return PYXZEPH_NOT_CONTENT_INFO;
    }
    std::unique_ptr<PYXASNBuffer> data(new (std::nothrow) PYXASNBuffer());
    if (!data)
        return PYXZEPH_NO_MEMORY;
    try {
        if (n && data->append(bytes, n) != 0)
            return PYXZEPH_NO_MEMORY;
    } catch (const PYXBadAlloc&) {
        return PYXZEPH_NO_MEMORY;
    }
    out = data.release();
    return 0;
}

unsigned PYXZEPHPKCS7Builder::finish(PYXZEPHContentInfo* outer, PYXASNBuffer** token) {
    std::unique_ptr<PYXZEPHContentInfo> owned(outer);
    std::unique_ptr<PYXASNBuffer> der(new (std::nothrow) PYXASNBuffer());
    if (!der)
        return PYXZEPH_NO_MEMORY;
    if (!zephsign::encode(*outer, *der))
        return PYXZEPH_NO_MEMORY;
    *token = der.release();
    return 0;
}

unsigned PYXZEPHPKCS7Builder::buildLayers(const char* layers, unsigned qop,
                                          const PYXASNAlgorithmID* digest,
                                          PYXZEPHInternalNameSet* recipients,
                                          const PYXZEPHBufferChain* chain, unsigned char detached,
                                          PYXASNBuffer** out) {
    PYXASNBuffer* single = nullptr;
    unsigned rc = convertBufferListToSingleBuffer(chain, single);
    if (rc != 0)
        return rc;
    std::unique_ptr<PYXASNBuffer> content(single);
    std::unique_ptr<PYXZEPHContentInfo> inner;
    for (const char* layer = layers; *layer; ++layer) {
        // The outermost envelope is written as DER straight away.
        if (*layer == 'e' && layer[1] == 0) {
            std::unique_ptr<PYXASNBuffer> der(new (std::nothrow) PYXASNBuffer());
            if (!der)
                return PYXZEPH_NO_MEMORY;
            rc = buildEnvelopedToken(qop, recipients, inner.get(),
                                     content ? PYXASNCBuffer(*content) : PYXASNCBuffer(), *der);
            if (rc != 0)
                return rc;
            *out = der.release();
            return 0;
        }
        if (!inner) {
            PYXZEPHContentInfo* data = nullptr;
            if (buildData(*content, data) != 0)
                return PYXZEPH_NO_MEMORY;
            inner.reset(data);
            content.reset();
        }
        PYXZEPHContentInfo* outer = nullptr;
        rc = *layer == 's' ? buildSignedData(digest, *inner, detached, outer)
                           : buildEnvelopedData(qop, recipients, *inner, outer);
        if (rc != 0)
            return rc;
        inner.reset(outer);
    }
    if (!inner) {
        PYXZEPHContentInfo* data = nullptr;
        if (buildData(*content, data) != 0)
            return PYXZEPH_NO_MEMORY;
        inner.reset(data);
    }
    return finish(inner.release(), out);
}

unsigned PYXZEPHPKCS7Builder::buildSignOnly(const PYXASNAlgorithmID* digest,
                                            const PYXZEPHBufferChain* chain,
                                            unsigned char detached, PYXASNBuffer** token,
                                            PYXASNBuffer** detachedSignature) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "PYXZEPHPKCS7Builder::buildSignOnly()");
    if (token)
        *token = nullptr;
    if (detachedSignature)
        *detachedSignature = nullptr;
    PYXASNBuffer** out = detached ? detachedSignature : token;
    if (!out)
        return PYXZEPH_NULL_ARGUMENT;
    return buildLayers("s", 0, digest, nullptr, chain, detached, out);
}

unsigned PYXZEPHPKCS7Builder::buildEncryptOnly(unsigned qop, PYXZEPHInternalNameSet* recipients,
                                               const PYXZEPHBufferChain* chain,
                                               PYXASNBuffer** token) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::buildEncryptOnly()");
    if (!token)
        return PYXZEPH_NULL_ARGUMENT;
    *token = nullptr;
    return buildLayers("e", qop, nullptr, recipients, chain, 0, token);
}

unsigned PYXZEPHPKCS7Builder::buildSignThenEncrypt(unsigned qop, const PYXASNAlgorithmID* digest,
                                                   PYXZEPHInternalNameSet* recipients,
                                                   const PYXZEPHBufferChain* chain,
                                                   PYXASNBuffer** token) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::buildSignThenEncrypt()");
    if (!token)
        return PYXZEPH_NULL_ARGUMENT;
    *token = nullptr;
    return buildLayers("se", qop, digest, recipients, chain, 0, token);
}

unsigned PYXZEPHPKCS7Builder::buildEncryptThenSign(unsigned qop, const PYXASNAlgorithmID* digest,
                                                   PYXZEPHInternalNameSet* recipients,
                                                   const PYXZEPHBufferChain* chain,
                                                   PYXASNBuffer** token) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::buildEncryptThenSign()");
    if (!token)
        return PYXZEPH_NULL_ARGUMENT;
    *token = nullptr;
    return buildLayers("es", qop, digest, recipients, chain, 0, token);
}

void PYXZEPHPKCS7Builder::deleteAlgorithmIdentifierList(std::deque<PYXASNAlgorithmID*>** list) {
    if (!list || !*list)
        return;
    for (PYXASNAlgorithmID* a : **list)
        delete a;
    delete *list;
    *list = nullptr;
}

void PYXZEPHPKCS7Builder::deleteInternalNameSet(PYXZEPHInternalNameSet** set) {
    if (!set || !*set)
        return;
    (*set)->RemoveAllMembers();
    delete *set;
    *set = nullptr;
}

namespace {

PYXASNAlgorithmID* copyOfAlgorithm(const PYXASNAlgorithmID& algorithm) {
    std::unique_ptr<PYXASNAlgorithmID> c(new (std::nothrow) PYXASNAlgorithmID());
    if (!c || !zephsign::copy(algorithm, *c))
        return nullptr;
    return c.release();
}

PYXZEPHProtectOperation* operationOf(PYXZEPHProtectOperation*& operation) {
    if (!operation)
        operation = new (std::nothrow) PYXZEPHProtectOperation();
    return operation;
}

}  // namespace

unsigned PYXZEPHPKCS7Builder::parseLayer(const PYXASNCBuffer& bytes,
                                         PYXZEPHProtectOperation*& operation,
                                         PYXASNAlgorithmID*& contentAlgorithm,
                                         PYXASNAlgorithmID*& digestAlgorithm, PYXASNBuffer*& data,
                                         PYXZEPHInternalNameSet*& signers, std::tm& signingTime,
                                         unsigned depth) {
    if (depth >= kMaxLayers)
        return PYXZEPH_NOT_CONTENT_INFO;
    PYXZEPHContentInfo info;
    if (!zephsign::decode(bytes, info))
        return PYXZEPH_NOT_CONTENT_INFO;
    PYXZEPHContentInfo* inner = nullptr;
    unsigned rc = 0;
    if (zephsign::isOID(info.contentType, ZEPH_OID_PKCS7_DATA)) {
        delete data;
        data = nullptr;
        return parseData(info, data);
    }
    if (zephsign::isOID(info.contentType, ZEPH_OID_PKCS7_SIGNED)) {
        std::deque<PYXASNAlgorithmID*>* digests = nullptr;
        rc = parseSignedData(digests, signers, info, nullptr, inner, signingTime);
        if (rc == 0) {
            if (!operationOf(operation))
                rc = PYXZEPH_NO_MEMORY;
            else if (operation->getProtectOperation() == PYXZEPHProtectOperation::none)
                operation->setProtectOperation(PYXZEPHProtectOperation::sign_only);
            else if (operation->getProtectOperation() == PYXZEPHProtectOperation::encrypt_only)
                operation->setProtectOperation(PYXZEPHProtectOperation::sign_and_encrypt);
            if (rc == 0 && !digestAlgorithm && digests && !digests->empty() &&
                !(digestAlgorithm = copyOfAlgorithm(*digests->front())))
                rc = PYXZEPH_NO_MEMORY;
        }
        deleteAlgorithmIdentifierList(&digests);
    } else if (zephsign::isOID(info.contentType, ZEPH_OID_PKCS7_ENVELOPED)) {
        PYXZEPHInternalNameSet* recipients = nullptr;
        PYXASNAlgorithmID* algorithm = nullptr;
        rc = parseEnvelopedData(recipients, info, inner, algorithm);
        deleteInternalNameSet(&recipients);
        if (rc == 0) {
            delete contentAlgorithm;
            contentAlgorithm = algorithm;
            if (!operationOf(operation))
                rc = PYXZEPH_NO_MEMORY;
            else if (operation->getProtectOperation() == PYXZEPHProtectOperation::none)
                operation->setProtectOperation(PYXZEPHProtectOperation::encrypt_only);
            else if (operation->getProtectOperation() == PYXZEPHProtectOperation::sign_only)
                operation->setProtectOperation(PYXZEPHProtectOperation::encrypt_then_sign);
        }
    } else if (zephsign::isOID(info.contentType, zephsign::kRowSignedAndEnveloped) ||
               zephsign::isOID(info.contentType, zephsign::kRowDigested) ||
               zephsign::isOID(info.contentType, ZEPH_OID_PKCS7_ENCRYPTED)) {
        zephsign::message(kSource, __LINE__, "unsupported PKCS #7 content type");
        return PYXZEPH_BAD_CONTENT_TYPE;
    } else {
        return 0;
    }
    std::unique_ptr<PYXZEPHContentInfo> owned(inner);
    if (rc != 0)
        return rc;
    if (!inner)
        return 0;
    PYXASNBuffer der;
    if (!zephsign::encode(*inner, der))
        return PYXZEPH_NO_MEMORY;
    owned.reset();
    return parseLayer(der, operation, contentAlgorithm, digestAlgorithm, data, signers,
                      signingTime, depth + 1);
}

unsigned PYXZEPHPKCS7Builder::parse(const PYXZEPHBufferChain* chain,
                                    const PYXASNBuffer* detachedSignature,
                                    PYXZEPHProtectOperation*& operation,
                                    PYXASNAlgorithmID*& contentAlgorithm,
                                    PYXASNAlgorithmID*& digestAlgorithm, PYXASNBuffer*& data,
                                    PYXZEPHInternalNameSet*& signers, std::tm& signingTime,
                                    bool reset) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "PYXZEPHPKCS7Builder::parse()");
    if (reset) {
        operation = nullptr;
        contentAlgorithm = nullptr;
        digestAlgorithm = nullptr;
        data = nullptr;
        signers = nullptr;
        std::memset(&signingTime, 0, sizeof signingTime);
    }
    PYXASNBuffer* single = nullptr;
    unsigned rc = convertBufferListToSingleBuffer(chain, single);
    std::unique_ptr<PYXASNBuffer> content(single);
    if (rc == 0) {
        try {
            if (detachedSignature) {
                PYXZEPHContentInfo* dataInfo = nullptr;
                rc = buildData(*content, dataInfo);
                std::unique_ptr<PYXZEPHContentInfo> ownedData(dataInfo);
                content.reset();
                std::deque<PYXASNAlgorithmID*>* digests = nullptr;
                PYXZEPHContentInfo* inner = nullptr;
                if (rc == 0)
                    rc = parseSignedData(digests, signers, *dataInfo, detachedSignature, inner,
                                         signingTime);
                delete inner;
                if (rc == 0) {
                    if (!operationOf(operation))
                        rc = PYXZEPH_NO_MEMORY;
                    else
                        operation->setProtectOperation(PYXZEPHProtectOperation::clear_sign_only);
                    if (rc == 0 && !digestAlgorithm && digests && !digests->empty() &&
                        !(digestAlgorithm = copyOfAlgorithm(*digests->front())))
                        rc = PYXZEPH_NO_MEMORY;
                }
                deleteAlgorithmIdentifierList(&digests);
            } else {
                rc = parseLayer(*content, operation, contentAlgorithm, digestAlgorithm, data,
                                signers, signingTime, 0);
            }
        } catch (PYXException& e) {
            pyxzephDumpException(e);
            rc = PYXZEPH_ASN_FAILURE;
        } catch (const PYXBadAlloc&) {
            rc = PYXZEPH_NO_MEMORY;
        } catch (const std::bad_alloc&) {
            rc = PYXZEPH_NO_MEMORY;
        }
    }
    if (rc != 0) {
        delete operation;
        operation = nullptr;
        delete contentAlgorithm;
        contentAlgorithm = nullptr;
        delete digestAlgorithm;
        digestAlgorithm = nullptr;
        delete data;
        data = nullptr;
    }
    return rc;
}
