// The built-in CA certificates every new key database is seeded with.
// Rows 4, 5, 6 and 8 have no bytes: no public source of them was reachable,
// so they are passed over as a certificate not valid now is.
#include <memory>

#include "asnkeyrecord.h"
#include "asnx509certificate.h"
#include "kmdb.h"
#include "kmerrors.h"
#include "kmrecords.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"

extern const unsigned char kmBuiltinCA_01[];
extern const unsigned int kmBuiltinCA_01_length;
extern const unsigned char kmBuiltinCA_02[];
extern const unsigned int kmBuiltinCA_02_length;
extern const unsigned char kmBuiltinCA_03[];
extern const unsigned int kmBuiltinCA_03_length;
extern const unsigned char kmBuiltinCA_07[];
extern const unsigned int kmBuiltinCA_07_length;
extern const unsigned char kmBuiltinCA_09[];
extern const unsigned int kmBuiltinCA_09_length;
extern const unsigned char kmBuiltinCA_10[];
extern const unsigned int kmBuiltinCA_10_length;
extern const unsigned char kmBuiltinCA_11[];
extern const unsigned int kmBuiltinCA_11_length;
extern const unsigned char kmBuiltinCA_12[];
extern const unsigned int kmBuiltinCA_12_length;
extern const unsigned char kmBuiltinCA_13[];
extern const unsigned int kmBuiltinCA_13_length;

const KMBuiltinCA kmBuiltinCAs[13] = {
    {"Verisign Class 3 Public Primary Certification Authority", kmBuiltinCA_01, kmBuiltinCA_01_length},
    {"Verisign Class 2 Public Primary Certification Authority", kmBuiltinCA_02, kmBuiltinCA_02_length},
    {"Verisign Class 1 Public Primary Certification Authority", kmBuiltinCA_03, kmBuiltinCA_03_length},
    {"VeriSign Class 3 CA Individual Subscriber-Persona Not Validated ", nullptr, 0},
    {"VeriSign Class 2 CA Individual Subscriber-Persona Not Validated ", nullptr, 0},
    {"VeriSign Class 1 CA Individual Subscriber-Persona Not Validated", nullptr, 0},
    {"RSA Secure Server Certification Authority", kmBuiltinCA_07, kmBuiltinCA_07_length},
    {"Verisign Test CA Root Certificate", nullptr, 0},
    {"Thawte Server CA", kmBuiltinCA_09, kmBuiltinCA_09_length},
    {"Thawte Premium Server CA", kmBuiltinCA_10, kmBuiltinCA_10_length},
    {"Thawte Personal Basic CA", kmBuiltinCA_11, kmBuiltinCA_11_length},
    {"Thawte Personal Freemail CA", kmBuiltinCA_12, kmBuiltinCA_12_length},
    {"Thawte Personal Premium CA", kmBuiltinCA_13, kmBuiltinCA_13_length},
};

int KMCMS_InsertBuiltinCA(PYXDBManager& manager, const unsigned char* der, unsigned int length,
                          const char* label) {
    if (!der)
        return 0;
    return kmGuard([&] {
        PYXASNx509Certificate certificate;
        PYXASNUtility::setDEREncoding(PYXASNCBuffer(const_cast<unsigned char*>(der), length),
                                      certificate);
        if (!KMCMS_IsValidityCurrent(certificate.tbsCertificate.validity))
            return 0;
        PYXASNLabelString text;
        KMCMS_SetLabel(label, text);
        PYXASNKeyRecord record;
        KMCMS_MakeCertKeyRecord(certificate, text, record, 1, 0);
        KMCMS_InsertKeyRec(manager, record, 1);
        return 0;
    });
}

int KMCMS_InsertBuiltinCAs(PYXDBManager& manager) {
    for (const KMBuiltinCA& ca : kmBuiltinCAs) {
        int rc = KMCMS_InsertBuiltinCA(manager, ca.der, ca.length, ca.label);
        if (rc != 0)
            return rc;
    }
    return 0;
}
