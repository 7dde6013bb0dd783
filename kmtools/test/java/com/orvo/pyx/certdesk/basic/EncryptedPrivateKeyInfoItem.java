package com.orvo.pyx.certdesk.basic;

/** Stand-in for the GUI's encrypted private-key item. */
public class EncryptedPrivateKeyInfoItem {
    public final byte[] der;

    public EncryptedPrivateKeyInfoItem(byte[] der) {
        this.der = der;
    }
}
