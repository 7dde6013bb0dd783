package com.orvo.pyx.certdesk.basic;

/** Stand-in for the GUI's key item, in its key and request form. */
public class KeyItem {
    public final boolean request;
    public final String label;
    public final short recordID;
    public final short keySize;
    public final EncryptedPrivateKeyInfoItem epki;
    public final CertificateItem[] certificates;
    public final CertificateRequestItem certRequest;
    public final BERObject extra;
    public final boolean isTrusted;
    public final boolean isDefault;

    public KeyItem(String label, short recordID, short keySize, EncryptedPrivateKeyInfoItem epki,
                   CertificateItem[] certificates, BERObject extra, boolean isTrusted,
                   boolean isDefault) {
        this.request = false;
        this.label = label;
        this.recordID = recordID;
        this.keySize = keySize;
        this.epki = epki;
        this.certificates = certificates;
        this.certRequest = null;
        this.extra = extra;
        this.isTrusted = isTrusted;
        this.isDefault = isDefault;
    }

    public KeyItem(String label, short recordID, short keySize, EncryptedPrivateKeyInfoItem epki,
                   CertificateRequestItem certRequest, BERObject extra) {
        this.request = true;
        this.label = label;
        this.recordID = recordID;
        this.keySize = keySize;
        this.epki = epki;
        this.certificates = null;
        this.certRequest = certRequest;
        this.extra = extra;
        this.isTrusted = false;
        this.isDefault = false;
    }
}
