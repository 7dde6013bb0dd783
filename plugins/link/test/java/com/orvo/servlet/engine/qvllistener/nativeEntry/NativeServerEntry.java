package com.orvo.servlet.engine.qvllistener.nativeEntry;

/** The natives of the init record: its logger and its bootstrap file. */
public class NativeServerEntry {
    static { ConnLibrary.load(); }

    public native long nativeGetLoggerPointer(long init);

    public native String nativeGetBootStrapFileName(long init);
}
