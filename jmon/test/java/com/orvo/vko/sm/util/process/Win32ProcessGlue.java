package com.orvo.vko.sm.util.process;

/** The natives of the process library. */
public final class Win32ProcessGlue {
    static {
        System.loadLibrary("jvmspawn");
    }

    private Win32ProcessGlue() {}

    public static native int create(byte[] commandLine, String[] environment, String workingFolder,
                                    int priority, String[] standardFiles) throws Exception;
    public static native int recreate(String pid) throws Exception;
    public static native int createSelf() throws Exception;
    public static native String id(int handle);
    public static native void waitForTermination(int handle) throws Exception;
    public static native void waitForTerminationWithTimeout(int handle, int seconds) throws Exception;
    public static native boolean ping(int handle) throws Exception;
    public static native int stop(int handle) throws Exception;
    public static native int getLastError(int handle);
    public static native int getExitCode(int handle) throws Exception;
    public static native void done(int handle);
    public static native void pokeVMThreadDump();
}
