package com.orvo.vko.sm.util.process.exception;

public class InvalidGroupException extends Exception {
    private static final long serialVersionUID = 1L;

    public InvalidGroupException(String message) {
        super(message);
    }
}
