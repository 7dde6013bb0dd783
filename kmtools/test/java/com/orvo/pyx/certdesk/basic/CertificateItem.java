package com.orvo.pyx.certdesk.basic;

/** Stand-in for the GUI's certificate item, in its short and full form. */
public class CertificateItem {
    public final boolean full;
    public short version;
    public short keySize;
    public String serial;
    public DNItem issuer;
    public DNItem subject;
    public long notBefore;
    public long notAfter;
    public BERObject spki;
    public BERObject extensions;
    public byte[] signature;
    public BERObject sigAlg;
    public String sigAlgOID;
    public String sigAlgName;
    public byte[] tbs;
    public byte[] der;

    public CertificateItem(byte[] der) {
        this.full = false;
        this.der = der;
    }

    public CertificateItem(short version, short keySize, String serial, DNItem issuer,
                           DNItem subject, long notBefore, long notAfter, BERObject spki,
                           BERObject extensions, byte[] signature, BERObject sigAlg,
                           String sigAlgOID, String sigAlgName, byte[] tbs, byte[] der) {
        this.full = true;
        this.version = version;
        this.keySize = keySize;
        this.serial = serial;
        this.issuer = issuer;
        this.subject = subject;
        this.notBefore = notBefore;
        this.notAfter = notAfter;
        this.spki = spki;
        this.extensions = extensions;
        this.signature = signature;
        this.sigAlg = sigAlg;
        this.sigAlgOID = sigAlgOID;
        this.sigAlgName = sigAlgName;
        this.tbs = tbs;
        this.der = der;
    }
}
