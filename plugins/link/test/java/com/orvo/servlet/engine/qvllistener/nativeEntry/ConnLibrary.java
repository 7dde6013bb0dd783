package com.orvo.servlet.engine.qvllistener.nativeEntry;

/**
 * The request-connection natives, loaded once: from the file an in-process
 * engine was handed by the web server, else by name from java.library.path.
 */
public final class ConnLibrary {
    private static String file;

    private ConnLibrary() {}

    /** Loads the natives from this file; an error when it cannot be loaded. */
    public static synchronized void loadFile(String path) {
        System.load(path);
        file = path;
    }

    static synchronized void load() {
        if (file == null)
            System.loadLibrary("connjni");
    }
}
