package com.orvo.pyx.certdesk.basic;

/** Stand-in for the GUI's DER holder. */
public class BERObject {
    public final byte[] der;

    public BERObject(byte[] der) {
        this.der = der;
    }
}
