package com.orvo.vko.sm.util.process.exception;

public class InvalidPriorityException extends Exception {
    private static final long serialVersionUID = 1L;

    public InvalidPriorityException(String message) {
        super(message);
    }
}
