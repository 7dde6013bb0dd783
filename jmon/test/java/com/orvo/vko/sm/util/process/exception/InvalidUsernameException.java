package com.orvo.vko.sm.util.process.exception;

public class InvalidUsernameException extends Exception {
    private static final long serialVersionUID = 1L;

    public InvalidUsernameException(String message) {
        super(message);
    }
}
