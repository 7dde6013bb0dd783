// The key database of an environment (tlskeystore.h).
#include "tlskeystore.h"

#include <cstring>

#include "asnkeyrecord.h"
#include "asnpkcs8.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "pyxkryutility.h"
#include "pyxtlsapi.h"
#include "tlscrypto.h"
#include "tlstrace.h"

namespace {

// 1.2.840.113549.1.1.1 as an encoded OBJECT IDENTIFIER.
const unsigned char kRSAOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

std::string labelText(const PYXASNLabelString& label) {
    PYXASNBuffer out;
    int rc = label.selected() == 1 ? label.visibleString.get_value_C(out, '?')
                                   : label.printableString.get_value_C(out, '?');
    if (rc != 0)
        return std::string();
    PYXBuffer bytes(out);
    return std::string(reinterpret_cast<const char*>(bytes.getValue()), bytes.getLength());
}

bool isRSA(const PYXASNPrivateKeyInfo& info) {
    PYXBuffer oid = PYXASNUtility::getDEREncoding(info.privateKeyAlgorithm.algorithm);
    return oid.compare(sizeof kRSAOid, kRSAOid) == 0;
}

}  // namespace

TLSKeyStore::TLSKeyStore() = default;
TLSKeyStore::~TLSKeyStore() = default;

bool TLSKeyStore::splitName(const std::string& keyFile, std::string& base, std::string& ext) {
    std::size_t slash = keyFile.find_last_of("\\/");
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (nameStart >= keyFile.size())
        return false;
    std::size_t dot = keyFile.rfind('.');
    if (dot == std::string::npos || dot < nameStart) {
        base = keyFile;
        ext.clear();
    } else {
        base = keyFile.substr(0, dot);
        ext = keyFile.substr(dot);
    }
    if (base.size() <= nameStart)
        return false;
    // Paths handed to the system use "/".
    for (char& c : base)
        if (c == '\\')
            c = '/';
    return true;
}

int TLSKeyStore::open(const std::string& keyFile, const char* password,
                      std::size_t passwordLength, const std::string* label,
                      const PYXKRYAlgorithmFactory* factory) {
    std::string base, ext;
    if (!splitName(keyFile, base, ext))
        return PYX_KEYRING_OPEN_ERROR;
    PYXBuffer secret;
    secret.setSensitiveData();
    secret.assign(static_cast<unsigned>(passwordLength),
                  reinterpret_cast<const unsigned char*>(password));
    try {
        PYXDBConnectInfo::FILE info(base.c_str(), secret.get(), PYXDBConnectInfo::CONNECT_OPEN,
                                    PYXDBConnectInfo::ACCESS_READONLY, nullptr, ext.c_str(),
                                    ".rdb", ".crl");
        m_db.reset(PYXDBManager::connectDB(info));
    } catch (const PYXException& e) {
        tlsTraceText(__FILE__, __LINE__, PYXTRACE_EXCEPTION,
                     "key database not opened, error " + std::to_string(e.getError()));
        return e.getError() == PYXDB_ERR_INVALID_DB_PASSWORD ? PYX_ERROR_BAD_KEYFILE_PASSWORD
                                                             : PYX_KEYRING_OPEN_ERROR;
    }
    if (!m_db)
        return PYX_KEYRING_OPEN_ERROR;
    int rc = loadKeys(secret, factory);
    if (rc != PYX_OK)
        return rc;
    bool found = false;
    for (std::size_t i = 0; i < m_keys.size() && !found; ++i) {
        if (label ? m_keys[i].label == *label : m_keys[i].isDefault) {
            m_own = i;
            found = true;
        }
    }
    if (!found)
        return label ? PYX_ERROR_BAD_KEYFILE_LABEL : PYX_CERTIFICATE_NOT_AVAILABLE;
    return m_keys[m_own].isRSA ? PYX_OK : PYX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE;
}

int TLSKeyStore::loadKeys(const PYXBuffer& password, const PYXKRYAlgorithmFactory* factory) {
    try {
        std::unique_ptr<PYXDBIterator> it(m_db->getKeyIterator());
        if (!it)
            return PYX_INSUFFICIENT_STORAGE;
        for (;;) {
            std::unique_ptr<PYXASNKeyRecord> record(m_db->getKeyNextRecord(*it));
            if (!record)
                return PYX_OK;
            const PYXASNEncryptedPrivateKeyInfo* encrypted = record->getEncryptedPrivateKeyInfo();
            if (!encrypted)
                continue;
            PYXASNPrivateKeyInfo info(PYXASN_SENSITIVE);
            PYXKRYUtility::getPrivateKeyInfo(*encrypted, password.get(), info, factory);
            Key key;
            key.label = labelText(record->label);
            key.certificate = PYXASNUtility::getDEREncoding(record->getCertificate());
            key.privateKey.setSensitiveData();
            key.privateKey = PYXASNUtility::getDEREncoding(info);
            key.privateKey.setSensitiveData();
            std::int32_t flags = 0;
            record->flags.get_value(flags);
            key.isDefault = (flags & PYXASNKeyRecordFlags::DEFAULT_KEY) != 0;
            key.isRSA = isRSA(info);
            if (key.isRSA) {
                key.modulusBits = PYXKRYUtility::getModulusBits_RSA(info);
                key.decryptors = std::make_shared<tlscrypto::RSADecryptors>();
            }
            m_keys.push_back(std::move(key));
        }
    } catch (const PYXASNException& e) {
        tlsTraceText(__FILE__, __LINE__, PYXTRACE_EXCEPTION,
                     "key record not read, error " + std::to_string(e.getError()));
        return PYX_ERROR_ASN;
    } catch (const PYXException& e) {
        tlsTraceText(__FILE__, __LINE__, PYXTRACE_EXCEPTION,
                     "private key not decrypted, error " + std::to_string(e.getError()));
        return PYX_ERROR_CRYPTO;
    }
}
