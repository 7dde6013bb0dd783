package com.orvo.pyx.certdesk.basic;

/** Stand-in for the GUI's system class: only its natives. */
public class KMSystem {
    public native boolean c_IsUSSharedLibraryLoaded();

    public native int c_PYXKMInit(boolean trace);

    public native int c_ShowLibInfo();
}
