package com.orvo.vko.sm.util.process.exception;

public class ProcessOpException extends Exception {
    private static final long serialVersionUID = 1L;

    public ProcessOpException(String message) {
        super(message);
    }
}
