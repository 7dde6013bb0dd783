package com.orvo.pyx.certdesk.basic;

/** Stand-in for the GUI's private-key item. */
public class PrivateKeyInfoItem {
    public final byte[] der;

    public PrivateKeyInfoItem(byte[] der) {
        this.der = der;
    }
}
