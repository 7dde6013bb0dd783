package linktest;

/**
 * Native records for the tests: request stubs whose callbacks record what
 * they are given, servlet data, init records and a logger that keeps its
 * text. Texts are given as their exact bytes.
 */
public final class StubFixture {
    static { System.loadLibrary("stubfixture"); }

    private StubFixture() {}

    public static native long newStub();

    public static native void freeStub(long stub);

    /** A stub of version 1 with nothing else set: no context, no callbacks. */
    public static native long newBareStub();

    public static native void freeBareStub(long stub);

    /** A text field of the stub by its name ("method", "req_uri", ...); null leaves it absent. */
    public static native void setText(long stub, String field, byte[] bytes);

    public static native void setNumber(long stub, String field, int value);

    /** "ssl_cert" or "cred_buf": the bytes only, not their length. */
    public static native void setBytes(long stub, String field, byte[] bytes);

    public static native void setHeaders(long stub, byte[][] names, byte[][] values, int count);

    /** What the read callback hands out and the result it answers. */
    public static native void setReadResult(long stub, int result, byte[] data);

    public static native void setResults(long stub, int write, int prepare, int sendError);

    public static native void dropCallback(long stub, String name);

    public static native byte[] written(long stub);

    /**
     * The callbacks made since the last call, one line each: "prepare 200 OK 1 [a: b]",
     * "send_error ...", "read n", "write n".
     */
    public static native byte[] calls(long stub);

    public static native long newLogger();

    /** The text logged since the last call. */
    public static native byte[] loggerText(long logger);

    public static native void freeLogger(long logger);

    public static native long newInit(byte[] bootProps, long logger);

    public static native void freeInit(long init);

    public static native long newServlet(byte[] name, byte[] code, byte[] base, byte[][] initNames,
        byte[][] initValues, byte[][] extraNames, byte[][] extraValues);

    public static native void freeServlet(long servlet);
}
