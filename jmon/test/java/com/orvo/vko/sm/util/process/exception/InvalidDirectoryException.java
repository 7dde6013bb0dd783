package com.orvo.vko.sm.util.process.exception;

public class InvalidDirectoryException extends Exception {
    private static final long serialVersionUID = 1L;

    public InvalidDirectoryException(String message) {
        super(message);
    }
}
