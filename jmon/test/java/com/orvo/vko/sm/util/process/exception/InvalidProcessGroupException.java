package com.orvo.vko.sm.util.process.exception;

public class InvalidProcessGroupException extends Exception {
    private static final long serialVersionUID = 1L;

    public InvalidProcessGroupException(String message) {
        super(message);
    }
}
