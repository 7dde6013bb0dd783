package com.orvo.servlet.engine.qvllistener.outofproc;

/**
 * The engine side of one out-of-process queue: its listener, the init
 * exchange, and one connection per request, read into a native request stub.
 */
public class NativeServerQueueImp {
    static { System.loadLibrary("linkhostjni"); }

    public native long nativeCreateQueue(String logFileBase, int logLevel, String queueName,
        int transport, int port) throws ServerQueueException;

    public native int nativeGetNumOfSelectThreads(long queue);

    public native long nativeGetInitMessage(long queue) throws ServerQueueException;

    public native long nativeGetSeviceMessageId(long queue) throws ServerQueueException;

    public native long nativeTranslateId2Message(long queue, long id) throws ServerQueueException;

    public native String nativeGetMethod(long queue, long stub) throws ServerQueueException;

    public native String nativeGetUrl(long queue, long stub) throws ServerQueueException;

    public native int nativeGetVersion(long queue, long stub) throws ServerQueueException;

    public native boolean nativeIsRunServletMessage(long queue, long stub)
        throws ServerQueueException;

    public native long nativeGetRunServletPortion(long queue, long stub)
        throws ServerQueueException;

    public native void nativeReleaseMessage(long queue, long stub, long id)
        throws ServerQueueException;

    public native void nativeClose(long queue) throws ServerQueueException;
}
