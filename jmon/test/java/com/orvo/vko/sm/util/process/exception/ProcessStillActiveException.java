package com.orvo.vko.sm.util.process.exception;

public class ProcessStillActiveException extends Exception {
    private static final long serialVersionUID = 1L;

    public ProcessStillActiveException(String message) {
        super(message);
    }
}
