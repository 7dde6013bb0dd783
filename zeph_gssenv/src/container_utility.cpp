// Container elements and their making from key records (pyxzephccon.h).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "asnkeyrecord.h"
#include "asnpkcs8.h"
#include "asnx509extensions.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxkrykey.h"
#include "pyxkryutility.h"
#include "pyxstdexcept.h"
#include "pyxzephccon.h"
#include "pyxzephnames.h"
#include "pyxzephutil.h"
#include "zephenvint.h"

namespace {

const char kSource[] = "zeph_gssenv/src/container_utility";

// The toolkit's codes for a bad record and a bad KeyUsage.
constexpr int kBadRecord = 571016;
constexpr int kBadKeyUsage = 571015;

void freeLabel(gss_buffer_t label) {
    if (!label)
        return;
    std::free(label->value);
    std::free(label);
}

}  // namespace

PYXZEPHContainerElement::PYXZEPHContainerElement()
    : m_certificate(nullptr), m_key(nullptr), m_label(nullptr), m_usage(0) {}

PYXZEPHContainerElement::~PYXZEPHContainerElement() {
    delete m_key;
    delete m_certificate;
    freeLabel(m_label);
}

PYXASNx509Certificate* PYXZEPHContainerElement::GetCertificate(unsigned& status) const {
    status = 0;
    return m_certificate;
}

PYXKRYKey* PYXZEPHContainerElement::GetPrivateKey(unsigned& status) const {
    status = 0;
    return m_key;
}

gss_buffer_t PYXZEPHContainerElement::GetLabel(unsigned& status) const {
    status = 0;
    return m_label;
}

std::int32_t PYXZEPHContainerElement::GetKeyUsageBitmask(unsigned& status) const {
    status = 0;
    return m_usage;
}

unsigned PYXZEPHContainerElement::SetCertificate(PYXASNx509Certificate* certificate) {
    if (certificate != m_certificate)
        delete m_certificate;
    m_certificate = certificate;
    return 0;
}

unsigned PYXZEPHContainerElement::SetPrivateKey(PYXKRYKey* key) {
    if (key != m_key)
        delete m_key;
    m_key = key;
    return 0;
}

unsigned PYXZEPHContainerElement::SetLabel(gss_buffer_t label) {
    if (label != m_label)
        freeLabel(m_label);
    m_label = label;
    return 0;
}

unsigned PYXZEPHContainerElement::SetKeyUsageBitmask(std::int32_t mask) {
    m_usage = mask;
    return 0;
}

PYXZEPHContainerUtility::KeyUsageStep PYXZEPHContainerUtility::readKeyUsage(
    const PYXASNx509Certificate& certificate, std::int32_t& bits) {
    bits = -1;
    const PYXASNx509Extensions& list = certificate.tbsCertificate.extensions.inner;
    for (unsigned i = 0; i < list.get_child_count(); ++i) {
        const PYXASNx509Extension* ext = list.get_child(i);
        if (!ext->extnID.is_equal(PYXASNOID::VALUE_KeyUsage, 4))
            continue;
        unsigned char* bytes = nullptr;
        std::uint32_t length = 0;
        if (ext->extnValue.get_value(bytes, length) != 0)
            return KU_EXTN_VALUE;
        PYXASNCBuffer in(bytes, length);
        PYXASNXKeyUsage usage;
        if (usage.read(in) != 0)
            return KU_READ;
        std::int32_t v = 0;
        if (usage.get_value(v) != 0)
            return KU_GET_VALUE;
        bits = v;
        return KU_OK;
    }
    return KU_OK;
}

PYXASNx509Certificate* PYXZEPHContainerUtility::copyCertificate(
    const PYXASNx509Certificate& certificate) {
    std::unique_ptr<PYXASNx509Certificate> copy(new PYXASNx509Certificate());
    PYXBuffer der = PYXASNUtility::getDEREncoding(certificate);
    PYXASNUtility::setDEREncoding(der.get(), *copy);
    return copy.release();
}

PYXKRYKey* PYXZEPHContainerUtility::decryptKey(const PYXASNKeyRecord& record,
                                               gss_buffer_t password) {
    const PYXASNEncryptedPrivateKeyInfo* encrypted = record.getEncryptedPrivateKeyInfo();
    if (!encrypted || !password || !password->value)
        throw PYXException(kSource, __LINE__, kBadRecord, "");
    PYXBuffer secret = PYXKRYUtility::getPasswordAsBuffer(static_cast<const char*>(password->value));
    PYXASNPrivateKeyInfo info(PYXASN_SENSITIVE);
    PYXKRYUtility::getPrivateKeyInfo(*encrypted, secret.get(), info, nullptr);
    return new PYXKRYKey(PYXKRYUtility::convertPrivateKey(info));
}

std::string PYXZEPHContainerUtility::labelOf(const PYXASNKeyRecord& record) {
    PYXString text = PYXASNUtility::getAsString(record.label);
    return std::string(text.c_str());
}

OM_uint32 PYXZEPHContainerUtility::BuildZEPHContainerWithRecords(
    unsigned* minor, PYXZEPHCConManager& manager, gss_buffer_t containerHandle,
    PYXZEPHContainer* elements, PYXASNKeyRecordContainer* records, std::uint32_t usage,
    gss_buffer_t label) {
    if (usage == 0) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        zephenv::message(kSource, __LINE__, "CredUsageBitmask can't be zero!");
        return GSS_S_FAILURE;
    }
    *minor = 0;
    bool matched = false;
    try {
        std::string wanted;
        if (label && label->value)
            wanted = static_cast<const char*>(label->value);
        bool byLabel = label != nullptr;
        for (unsigned i = 0; records && i < records->size(); ++i) {
            PYXASNKeyRecord& record = *(*records)[i];
            std::string text = labelOf(record);
            if (byLabel && (text.empty() || text != wanted))
                continue;
            int alternative = record.entry.selected();
            if (alternative == 1)
                continue;
            if (alternative != 2)
                throw PYXException(kSource, __LINE__, kBadRecord, "");
            const PYXASNx509Certificate& certificate = record.getCertificate();
            std::int32_t mask = 0;
            if (usage & (ZEPH_CRED_USAGE_DECRYPT | ZEPH_CRED_USAGE_SIGN)) {
                switch (readKeyUsage(certificate, mask)) {
                case KU_EXTN_VALUE:
                    zephenv::message(kSource, __LINE__, "extnValue.get_value() failed!");
                    throw PYXException(kSource, __LINE__, kBadKeyUsage, "");
                case KU_READ:
                    zephenv::message(kSource, __LINE__, "NormalKeyUsage.read() failed!");
                    throw PYXException(kSource, __LINE__, kBadKeyUsage, "");
                case KU_GET_VALUE:
                    zephenv::message(kSource, __LINE__, "NormalKeyUsage.get_value() failed!");
                    throw PYXException(kSource, __LINE__, kBadKeyUsage, "");
                case KU_OK:
                    break;
                }
                // keyEncipherment opens the usual key-transport recipient's
                // messages as dataEncipherment does.
                bool decrypt = (usage & ZEPH_CRED_USAGE_DECRYPT) && (mask & 0xC);
                bool sign = (usage & ZEPH_CRED_USAGE_SIGN) && (mask & 0x3);
                if (mask != -1 && !decrypt && !sign)
                    continue;
            }
            gss_buffer_t password = nullptr;
            unsigned rc = manager.getCredContPassword(PYXZEPHCConManager::keyOf(containerHandle),
                                                      password);
            if (rc != 0)
                throw rc;
            std::unique_ptr<PYXKRYKey> key(decryptKey(record, password));
            if (!elements) {
                zephenv::message(kSource, __LINE__, "newZEPHContainer must not be NULL here!");
                throw PYXException(kSource, __LINE__, kBadRecord, "");
            }
            std::unique_ptr<PYXZEPHContainerElement> element(new PYXZEPHContainerElement);
            element->SetPrivateKey(key.release());
            element->SetCertificate(copyCertificate(certificate));
            element->SetKeyUsageBitmask(mask);
            auto* newLabel = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
            if (!newLabel) {
                zephenv::message(kSource, __LINE__, "zeph_malloc gss_buffer_desc returned NULL!");
                throw 1u;
            }
            newLabel->length = text.size();
            newLabel->value = std::malloc(text.size() + 1);
            if (!newLabel->value) {
                std::free(newLabel);
                zephenv::message(kSource, __LINE__, "new for new_label->value returned NULL!");
                throw 1u;
            }
            std::memcpy(newLabel->value, text.c_str(), text.size() + 1);
            element->SetLabel(newLabel);
            elements->push_back(element.get());
            element.release();
            matched = true;
            if (byLabel)
                break;
        }
    } catch (PYXException& e) {
        pyxzephDumpException(e);
        zephenv::message(kSource, __LINE__, "Exception occurred in BuildZEPHContainerWithRecords.");
        *minor = PYXZEPH_ASN_FAILURE;
        return GSS_S_FAILURE;
    } catch (const PYXBadAlloc&) {
        zephenv::message(kSource, __LINE__, "bad malloc.");
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    } catch (const std::bad_alloc&) {
        zephenv::message(kSource, __LINE__, "bad malloc.");
        *minor = PYXZEPH_NO_MEMORY;
        return GSS_S_FAILURE;
    } catch (unsigned number) {
        *minor = number;
        return GSS_S_FAILURE;
    } catch (...) {
        zephenv::message(kSource, __LINE__, "Unhandled exception occurred.");
        *minor = PYXZEPH_INTERNAL;
        return GSS_S_FAILURE;
    }
    if (label && !matched) {
        *minor = PYXZEPH_NULL_ARGUMENT;
        zephenv::message(kSource, __LINE__,
                         "BuildZEPHContainerWithRecords couldn't find the given label!");
        return GSS_S_BAD_NAME;
    }
    return GSS_S_COMPLETE;
}

unsigned PYXZEPHContainerUtility::DestroyZEPHContainer(unsigned* minor,
                                                       PYXZEPHContainer* elements) {
    unsigned status = 0;
    if (!elements) {
        status = PYXZEPH_NULL_ARGUMENT;
    } else {
        for (PYXZEPHContainerElement* e : *elements) {
            if (!e)
                status = PYXZEPH_NULL_ARGUMENT;
            delete e;
        }
        delete elements;
    }
    if (minor)
        *minor = status;
    return status;
}
