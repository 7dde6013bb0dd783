package com.orvo.vko.sm.util.process.exception;

public class WaitForSelfTerminationException extends Exception {
    private static final long serialVersionUID = 1L;

    public WaitForSelfTerminationException(String message) {
        super(message);
    }
}
