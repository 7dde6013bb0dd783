package com.orvo.servlet.engine.qvllistener.serverqueue;

/** An engine class that has no nativeInit: the transport must refuse it. */
public class InProcSQEventSource {
    public InProcSQEventSource(String stubLibrary) {}

    public int service(long stub, long servlet) {
        return 0;
    }

    public int destroy() {
        return 0;
    }
}
