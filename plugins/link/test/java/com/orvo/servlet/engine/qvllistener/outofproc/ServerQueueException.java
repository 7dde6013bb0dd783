package com.orvo.servlet.engine.qvllistener.outofproc;

/** A failure of the engine side of an out-of-process queue: a text and a code. */
public class ServerQueueException extends Exception {
    private static final long serialVersionUID = 1L;

    public ServerQueueException(String message) { super(message); }
}
