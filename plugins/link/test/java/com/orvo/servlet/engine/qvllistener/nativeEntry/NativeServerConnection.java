package com.orvo.servlet.engine.qvllistener.nativeEntry;

/**
 * The request-connection natives of one request: its fields, its body and its
 * response, through the native request stub. The first argument of every
 * native is the logger's address, the second the stub's (or, for the servlet
 * natives, the servlet data's).
 */
public class NativeServerConnection {
    static { ConnLibrary.load(); }

    public native int nativeGetContentLength(long logger, long stub);

    public native String nativeGetContentType(long logger, long stub);

    public native String nativeGetProtocol(long logger, long stub);

    public native String nativeGetServerName(long logger, long stub);

    public native int nativeGetServerPort(long logger, long stub);

    public native String nativeGetRemoteHost(long logger, long stub);

    public native String nativeGetRemoteAddr(long logger, long stub);

    public native String nativeGetScheme(long logger, long stub);

    public native String nativeGetMethod(long logger, long stub);

    public native String nativeGetRequestURI(long logger, long stub);

    public native String nativeGetQueryString(long logger, long stub);

    public native String nativeGetRemoteUser(long logger, long stub);

    public native String nativeGetAuthType(long logger, long stub);

    public native int nativeGetNumHeaders(long logger, long stub);

    public native void nativeGetHeaders(long logger, long stub, String[] names, String[] values);

    public native String nativeGetCookieValue(long logger, long stub, String name);

    public native boolean nativeGetIsSSL(long logger, long stub);

    public native int nativeGetSSLCertLen(long logger, long stub);

    public native boolean nativeGetSSLCert(long logger, long stub, byte[] cert);

    public native String nativeGetSSLCipher(long logger, long stub);

    public native int nativeGetCredBufLen(long logger, long stub);

    public native int nativeGetCredBuf(long logger, long stub, byte[] cred);

    public native int nativeRead(long logger, long stub, byte[] buffer, int offset, int length);

    public native int nativeWrite(long logger, long stub, byte[] buffer, int offset, int length);

    public native void nativePrepareForWrite(long logger, long stub, int status, String reason,
        String[] names, String[] values, int count);

    public native boolean nativeSendError(
        long logger, long stub, int status, String reason, String message);

    public native String nativeGetServletName(long logger, long servlet);

    public native String nativeGetServletCode(long logger, long servlet);

    public native String nativeGetServletCodeBase(long logger, long servlet);

    public native int nativeGetNumInitProps(long logger, long servlet);

    public native int nativeGetNumExtraParams(long logger, long servlet);

    public native boolean nativeGetInitProps(
        long logger, long servlet, String[] names, String[] values);

    public native boolean nativeGetExtraParams(
        long logger, long servlet, String[] names, String[] values);
}
