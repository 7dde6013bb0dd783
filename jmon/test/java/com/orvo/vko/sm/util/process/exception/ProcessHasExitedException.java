package com.orvo.vko.sm.util.process.exception;

public class ProcessHasExitedException extends Exception {
    private static final long serialVersionUID = 1L;

    public ProcessHasExitedException(String message) {
        super(message);
    }
}
