package com.orvo.pyx.certdesk.basic;

/** Stand-in for the GUI's certificate-request item. */
public class CertificateRequestItem {
    public final short keySize;
    public final DNItem subject;
    public final BERObject spki;
    public final BERObject attributes;
    public final byte[] signature;
    public final BERObject sigAlg;
    public final String sigAlgOID;
    public final String sigAlgName;
    public final byte[] der;
    public final byte[] infoDer;

    public CertificateRequestItem(short keySize, DNItem subject, BERObject spki,
                                  BERObject attributes, byte[] signature, BERObject sigAlg,
                                  String sigAlgOID, String sigAlgName, byte[] der,
                                  byte[] infoDer) {
        this.keySize = keySize;
        this.subject = subject;
        this.spki = spki;
        this.attributes = attributes;
        this.signature = signature;
        this.sigAlg = sigAlg;
        this.sigAlgOID = sigAlgOID;
        this.sigAlgName = sigAlgName;
        this.der = der;
        this.infoDer = infoDer;
    }
}
