// The certificate and key lookups of the environment manager
// (pyxzephenv.h). Each takes the lock for its own duration and hands out
// copies only, but for the in-place read, whose callback runs under the lock.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "asnbuffer.h"
#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxkrykey.h"
#include "pyxstdexcept.h"
#include "pyxvalmanager.h"
#include "pyxzephenv.h"
#include "pyxzephnames.h"
#include "pyxzephutil.h"
#include "env_element.h"
#include "zephenvint.h"

namespace {

const char kSource[] = "zeph_gssenv/src/env_lookups";
const char kNoSigner[] = "No certificate to be signer found ";
const char kInvalidRecord[] = "Invalid Pyxit record!";

bool sameSerial(const PYXASNInteger& a, const PYXASNInteger& b) {
    return PYXASNUtility::getDEREncoding(a).compare(PYXASNUtility::getDEREncoding(b)) == 0;
}

bool issuedAs(const PYXASNx509Certificate& c, const PYXASNx500Name& issuer,
              const PYXASNInteger& serial) {
    return sameSerial(c.tbsCertificate.serialNumber, serial) &&
           PYXASNx500Name::compare(c.tbsCertificate.issuer, issuer) == 0;
}

// A record that holds a certificate; traced when it does not.
bool holdsCertificate(const PYXASNKeyRecord& record) {
    int alternative = record.entry.selected();
    if (alternative == 1 || alternative == 2)
        return true;
    zephenv::message(kSource, __LINE__, kInvalidRecord);
    zephenv::message(kSource, __LINE__, kNoSigner);
    return false;
}

// The name's first label, or "" when it has none.
std::string firstLabel(PYXZEPHInternalName* name) {
    gss_buffer_desc label = {0, nullptr};
    std::uint32_t cursor = PYXZEPH_CURSOR_START;
    if (!name || name->Read(&label, cursor) != 0 || !label.value)
        return std::string();
    std::string text(static_cast<const char*>(label.value));
    std::free(label.value);
    return text;
}

}  // namespace

unsigned PYXZEPHEnvManager::containerOf(std::uint32_t envHandle, std::uint32_t& key,
                                        PYXASNKeyRecordContainer*& records) {
    enElement* e = nullptr;
    unsigned rc = usableElement(envHandle, e);
    if (rc != 0)
        return rc;
    PYXZEPHGSSEnvGlobal global;
    rc = global.getCRMgr().getCCHandle(e->credHandle, key);
    if (rc == 0)
        rc = global.getCCMgr().getCredContDBMgrPtr(key, records);
    return rc;
}

unsigned PYXZEPHEnvManager::credElements(std::uint32_t envHandle, PYXZEPHContainer*& elements) {
    enElement* e = nullptr;
    unsigned rc = usableElement(envHandle, e);
    if (rc != 0)
        return rc;
    return PYXZEPHGSSEnvGlobal().getCRMgr().getCRInfoContainer(e->credHandle, elements);
}

unsigned PYXZEPHEnvManager::makeCopy(const PYXASNx509Certificate& certificate,
                                     const PYXKRYKey* key, PYXASNx509Certificate*& certificateCopy,
                                     PYXKRYKey*& keyCopy) {
    certificateCopy = nullptr;
    keyCopy = nullptr;
    try {
        std::unique_ptr<PYXASNx509Certificate> c(
            PYXZEPHContainerUtility::copyCertificate(certificate));
        std::unique_ptr<PYXKRYKey> k;
        if (key)
            k.reset(new PYXKRYKey(key->getType(), key->getAlgorithm(), key->getFormat(),
                                  key->getKeyBlob().get()));
        certificateCopy = c.release();
        keyCopy = k.release();
        return PYXZEPH_OK;
    } catch (PYXException& e) {
        pyxzephDumpException(e);
    } catch (...) {
    }
    zephenv::message(kSource, __LINE__, "Storage allocation for PYXASNx509Certificate failed.");
    return PYXZEPH_NO_MEMORY;
}

unsigned PYXZEPHEnvManager::getCertKeyFromRecord(PYXASNKeyRecord& record, gss_buffer_t password,
                                                 PYXASNx509Certificate*& certificate,
                                                 PYXKRYKey*& key) {
    certificate = nullptr;
    key = nullptr;
    switch (record.entry.selected()) {
    case 1:
        certificate = &record.getCertificate();
        return PYXZEPH_OK;
    case 2:
        try {
            key = PYXZEPHContainerUtility::decryptKey(record, password);
        } catch (const std::bad_alloc&) {
            zephenv::message(kSource, __LINE__,
                             "BuildZEPHContainerWithRecords; new PYXKRYKey returned NULL!");
            return PYXZEPH_NO_MEMORY;
        }
        certificate = &record.getCertificate();
        return PYXZEPH_OK;
    default:
        zephenv::message(kSource, __LINE__, kInvalidRecord);
        return PYXZEPH_INTERNAL;
    }
}

unsigned PYXZEPHEnvManager::getSignerInfoFromCred(std::uint32_t envHandle,
                                                  PYXASNx509Certificate*& certificate,
                                                  PYXKRYKey*& key) {
    PYXZEPHEnvLock lock(*this);
    certificate = nullptr;
    key = nullptr;
    PYXZEPHContainer* elements = nullptr;
    unsigned rc = credElements(envHandle, elements);
    if (rc != 0)
        return rc;
    for (PYXZEPHContainerElement* element : *elements) {
        unsigned s = 0;
        PYXASNx509Certificate* c = element ? element->GetCertificate(s) : nullptr;
        if (!c)
            continue;
        std::int32_t bits = -1;
        switch (PYXZEPHContainerUtility::readKeyUsage(*c, bits)) {
        case PYXZEPHContainerUtility::KU_EXTN_VALUE:
            zephenv::message(kSource, __LINE__, "extensionPtr->extnValue.get_value failed");
            return PYXZEPH_ASN_FAILURE;
        case PYXZEPHContainerUtility::KU_READ:
            zephenv::message(kSource, __LINE__, "NormalKeyUsage.read failed");
            return PYXZEPH_ASN_FAILURE;
        case PYXZEPHContainerUtility::KU_GET_VALUE:
            zephenv::message(kSource, __LINE__, "NormalKeyUsage.get_value failed");
            return PYXZEPH_ASN_FAILURE;
        case PYXZEPHContainerUtility::KU_OK:
            break;
        }
        if (bits != -1 && !(bits & 0x3))
            continue;
        PYXKRYKey* k = element->GetPrivateKey(s);
        if (!k)
            return PYXZEPH_INTERNAL;
        return makeCopy(*c, k, certificate, key);
    }
    zephenv::message(kSource, __LINE__, kNoSigner);
    return PYXZEPH_NO_CERTIFICATE;
}

unsigned PYXZEPHEnvManager::getInfoByIssuerAndSNFromCred(std::uint32_t envHandle,
                                                         const PYXASNx500Name& issuer,
                                                         const PYXASNInteger& serial,
                                                         PYXASNx509Certificate*& certificate,
                                                         PYXKRYKey*& key, PYXASNBuffer*& label) {
    PYXZEPHEnvLock lock(*this);
    certificate = nullptr;
    key = nullptr;
    label = nullptr;
    PYXZEPHContainer* elements = nullptr;
    unsigned rc = credElements(envHandle, elements);
    if (rc != 0)
        return rc;
    for (PYXZEPHContainerElement* element : *elements) {
        unsigned s = 0;
        PYXASNx509Certificate* c = element ? element->GetCertificate(s) : nullptr;
        if (!c || !issuedAs(*c, issuer, serial))
            continue;
        PYXKRYKey* k = element->GetPrivateKey(s);
        gss_buffer_t l = element->GetLabel(s);
        if (!k || !l)
            continue;
        std::unique_ptr<PYXASNBuffer> labelCopy(new (std::nothrow) PYXASNBuffer());
        if (!labelCopy ||
            (l->length && labelCopy->append(static_cast<const unsigned char*>(l->value),
                                            static_cast<std::uint32_t>(l->length)) != 0)) {
            zephenv::message(kSource, __LINE__, "Storage allocation for Label.");
            return PYXZEPH_NO_MEMORY;
        }
        rc = makeCopy(*c, k, certificate, key);
        if (rc == 0)
            label = labelCopy.release();
        return rc;
    }
    zephenv::message(kSource, __LINE__, kNoSigner);
    return PYXZEPH_NO_CERTIFICATE;
}

unsigned PYXZEPHEnvManager::getCertByIssuerAndSNFromAllCert(std::uint32_t envHandle,
                                                            const PYXASNx500Name& issuer,
                                                            const PYXASNInteger& serial,
                                                            PYXASNx509Certificate& certificate) {
    PYXZEPHEnvLock lock(*this);
    std::uint32_t key = 0;
    PYXASNKeyRecordContainer* records = nullptr;
    unsigned rc = containerOf(envHandle, key, records);
    if (rc != 0)
        return rc;
    const PYXASNx509Certificate* found = nullptr;
    for (unsigned i = 0; i < records->size(); ++i) {
        PYXASNKeyRecord& record = *(*records)[i];
        int alternative = record.entry.selected();
        if (alternative != 1 && alternative != 2) {
            zephenv::message(kSource, __LINE__, kInvalidRecord);
            return PYXZEPH_INTERNAL;
        }
        if (issuedAs(record.getCertificate(), issuer, serial))
            found = &record.getCertificate();
    }
    if (!found) {
        zephenv::message(kSource, __LINE__, kNoSigner);
        return PYXZEPH_NO_CERTIFICATE;
    }
    try {
        PYXBuffer der = PYXASNUtility::getDEREncoding(*found);
        PYXASNUtility::setDEREncoding(der.get(), certificate);
    } catch (PYXException& x) {
        pyxzephDumpException(x);
        return PYXZEPH_ASN_FAILURE;
    }
    return PYXZEPH_OK;
}

unsigned PYXZEPHEnvManager::recordByLabel(std::uint32_t envHandle, PYXZEPHInternalName* name,
                                          std::uint32_t& ccKey, PYXASNKeyRecord*& found) {
    found = nullptr;
    PYXASNKeyRecordContainer* records = nullptr;
    unsigned rc = containerOf(envHandle, ccKey, records);
    if (rc != 0)
        return rc;
    std::string wanted = firstLabel(name);
    for (unsigned i = 0; !wanted.empty() && i < records->size(); ++i)
        if (PYXZEPHContainerUtility::labelOf(*(*records)[i]) == wanted)
            found = (*records)[i];
    if (!found) {
        zephenv::message(kSource, __LINE__, kNoSigner);
        return PYXZEPH_NO_CERTIFICATE;
    }
    return PYXZEPH_OK;
}

unsigned PYXZEPHEnvManager::getInfoByLabelFromAllCert(std::uint32_t envHandle,
                                                      PYXZEPHInternalName* name,
                                                      PYXASNx509Certificate*& certificate,
                                                      PYXKRYKey*& key) {
    PYXZEPHEnvLock lock(*this);
    certificate = nullptr;
    key = nullptr;
    std::uint32_t ccKey = 0;
    PYXASNKeyRecord* found = nullptr;
    unsigned rc = recordByLabel(envHandle, name, ccKey, found);
    if (rc != 0)
        return rc;
    gss_buffer_t password = nullptr;
    PYXZEPHGSSEnvGlobal().getCCMgr().getCredContPassword(ccKey, password);
    PYXASNx509Certificate* own = nullptr;
    PYXKRYKey* decrypted = nullptr;
    try {
        rc = getCertKeyFromRecord(*found, password, own, decrypted);
    } catch (PYXException& x) {
        pyxzephDumpException(x);
        rc = PYXZEPH_NO_CERTIFICATE;
    }
    std::unique_ptr<PYXKRYKey> keyOwner(decrypted);
    if (rc != 0) {
        zephenv::message(kSource, __LINE__, kNoSigner);
        return PYXZEPH_NO_CERTIFICATE;
    }
    PYXKRYKey* none = nullptr;
    rc = makeCopy(*own, nullptr, certificate, none);
    if (rc == 0)
        key = keyOwner.release();
    return rc;
}

unsigned PYXZEPHEnvManager::readCertByLabelFromAllCert(
    std::uint32_t envHandle, PYXZEPHInternalName* name,
    const std::function<unsigned(const PYXASNx509Certificate&)>& use) {
    PYXZEPHEnvLock lock(*this);
    std::uint32_t ccKey = 0;
    PYXASNKeyRecord* found = nullptr;
    unsigned rc = recordByLabel(envHandle, name, ccKey, found);
    if (rc != 0)
        return rc;
    if (!holdsCertificate(*found))
        return PYXZEPH_NO_CERTIFICATE;
    return use(found->getCertificate());
}

unsigned PYXZEPHEnvManager::useRecipientState(
    std::uint32_t envHandle, PYXZEPHInternalName* name,
    const std::function<PYXZEPHRecipientState*(const PYXASNx509Certificate&, unsigned&)>& make,
    const std::function<unsigned(PYXZEPHRecipientState&)>& use) {
    PYXZEPHRecipientState* state = nullptr;
    const PYXASNKeyRecord* record = nullptr;
    enElement* element = nullptr;
    std::uint64_t serial = 0;
    {
        PYXZEPHEnvLock lock(*this);
        std::uint32_t ccKey = 0;
        PYXASNKeyRecord* found = nullptr;
        unsigned rc = recordByLabel(envHandle, name, ccKey, found);
        if (rc != 0)
            return rc;
        element = getElement(envHandle);
        serial = element->serial;
        record = found;
        keptState* kept = element->findKept(found);
        if (kept && kept->state) {
            std::swap(state, kept->state);
        } else {
            if (!holdsCertificate(*found))
                return PYXZEPH_NO_CERTIFICATE;
            rc = PYXZEPH_NO_MEMORY;
            state = make(found->getCertificate(), rc);
            if (!state)
                return rc;
        }
    }
    unsigned rc = use(*state);
    {
        PYXZEPHEnvLock lock(*this);
        // The environment may have gone meanwhile, and another taken its place.
        for (enElement* e : m_list) {
            if (e != element || e->serial != serial)
                continue;
            keptState* kept = e->findKept(record);
            try {
                if (!kept) {
                    e->kept.push_back(keptState{record, nullptr});
                    kept = &e->kept.back();
                }
            } catch (const std::bad_alloc&) {
                break;
            }
            if (!kept->state)
                std::swap(state, kept->state);
            break;
        }
    }
    delete state;
    return rc;
}

bool PYXZEPHEnvManager::checkCertByLabelFromAllCert(std::uint32_t envHandle,
                                                    PYXZEPHInternalName* name, unsigned& status) {
    PYXZEPHEnvLock lock(*this);
    std::uint32_t key = 0;
    PYXASNKeyRecordContainer* records = nullptr;
    status = containerOf(envHandle, key, records);
    if (status != 0)
        return false;
    std::string wanted = firstLabel(name);
    for (unsigned i = 0; !wanted.empty() && i < records->size(); ++i)
        if (PYXZEPHContainerUtility::labelOf(*(*records)[i]) == wanted)
            return true;
    return false;
}

unsigned PYXZEPHEnvManager::getLabelByDNFromAllCert(std::uint32_t envHandle, gss_buffer_t names,
                                                    PYXBuffer& out) {
    if (!names)
        return PYXZEPH_NULL_ARGUMENT;
    PYXZEPHEnvLock lock(*this);
    out = PYXBuffer();
    std::uint32_t key = 0;
    PYXASNKeyRecordContainer* records = nullptr;
    unsigned rc = containerOf(envHandle, key, records);
    if (rc != 0)
        return rc;
    gss_buffer_t path = nullptr;
    rc = PYXZEPHGSSEnvGlobal().getCCMgr().getCredContName(key, path);
    if (rc != 0)
        return rc;
    try {
        std::string text(static_cast<const char*>(path->value), path->length);
        text += '\n';
        const char* bytes = static_cast<const char*>(names->value);
        std::size_t length = bytes ? names->length : 0;
        // A NUL that ends the buffer ends the text, as the name-to-DN output has it.
        if (length && bytes[length - 1] == '\0')
            --length;
        std::size_t start = 0;
        for (;;) {
            const void* lf = std::memchr(bytes + start, '\n', length - start);
            std::size_t stop = lf ? static_cast<const char*>(lf) - bytes : length;
            std::string dn(bytes + start, stop - start);
            bool matched = false;
            for (unsigned i = 0; i < records->size() && !matched; ++i) {
                PYXASNKeyRecord& record = *(*records)[i];
                int alternative = record.entry.selected();
                if (alternative != 1 && alternative != 2) {
                    zephenv::message(kSource, __LINE__, kInvalidRecord);
                    return PYXZEPH_INTERNAL;
                }
                PYXASNx500Name subject;
                PYXBuffer der =
                    PYXASNUtility::getDEREncoding(record.getCertificate().tbsCertificate.subject);
                PYXASNUtility::setDEREncoding(der.get(), subject);
                PYXASNBuffer utf8;
                if (subject.set_syntax_1779() != 0 || subject.get_value_UTF8(utf8) != 0)
                    return PYXZEPH_INTERNAL;
                PYXBuffer value(utf8);
                if (value.compare(static_cast<unsigned>(dn.size()),
                                  reinterpret_cast<const unsigned char*>(dn.data())) == 0) {
                    text += PYXZEPHContainerUtility::labelOf(record);
                    text += '\n';
                    matched = true;
                }
            }
            if (!matched)
                return PYXZEPH_NULL_ARGUMENT;
            if (!lf)
                break;
            start = stop + 1;
        }
        out = PYXBuffer(static_cast<unsigned>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()));
    } catch (PYXException& x) {
        pyxzephDumpException(x);
        return PYXZEPH_INTERNAL;
    }
    return PYXZEPH_OK;
}

bool PYXZEPHEnvManager::certIsValid(std::uint32_t envHandle,
                                    const PYXASNx509Certificate& certificate) {
    PYXZEPHEnvLock lock(*this);
    std::uint32_t key = 0;
    PYXASNKeyRecordContainer* records = nullptr;
    if (containerOf(envHandle, key, records) != 0)
        return false;
    PYXVALManager* validation = PYXZEPHGSSEnvGlobal().getCCMgr().getValManager(key);
    if (!validation)
        return false;
    try {
        std::unique_ptr<PYXVALManager> copy(validation->duplicate());
        return copy && copy->validateCertificate(certificate, nullptr) == 0;
    } catch (PYXException& x) {
        pyxzephDumpException(x);
        return false;
    }
}
