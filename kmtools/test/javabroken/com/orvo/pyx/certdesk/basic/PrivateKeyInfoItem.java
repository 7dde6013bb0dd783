package com.orvo.pyx.certdesk.basic;

/** A GUI class without the constructor the bridge calls. */
public class PrivateKeyInfoItem {
    public PrivateKeyInfoItem(String unexpected) {
        if (unexpected == null)
            throw new IllegalArgumentException();
    }
}
