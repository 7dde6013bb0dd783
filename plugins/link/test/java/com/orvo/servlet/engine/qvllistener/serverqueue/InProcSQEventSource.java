package com.orvo.servlet.engine.qvllistener.serverqueue;

import com.orvo.servlet.engine.qvllistener.nativeEntry.ConnLibrary;
import com.orvo.servlet.engine.qvllistener.nativeEntry.NativeServerConnection;
import com.orvo.servlet.engine.qvllistener.nativeEntry.NativeServerEntry;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import linktest.MiniEngine;
import linktest.RoadTest;

/**
 * The engine of the in-process transport's tests: created once in the web
 * server's JVM with the file of the request-connection natives, it answers
 * each request through those natives on the web server's own stub. What it
 * answers is chosen by the last part of the request URI (any other URI goes
 * to the servlet of the link's road, as the benchmark's); the engine command
 * line steers nativeInit and destroy ("init-result=N", "init-throw",
 * "destroy-throw"). The counters are read back by the native tests.
 */
public class InProcSQEventSource {
    public static volatile int instances;
    public static volatile int inits;
    public static volatile int destroys;
    public static volatile long initAddress;
    public static volatile long loggerAddress;
    public static volatile String bootFile;
    public static volatile String commandLine;

    private final NativeServerConnection conn;

    public InProcSQEventSource(String stubLibrary) {
        ConnLibrary.loadFile(stubLibrary);
        conn = new NativeServerConnection();
        synchronized (InProcSQEventSource.class) {
            ++instances;
        }
    }

    static byte[] bytes(int n, int seed) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; ++i) b[i] = (byte) ((i * 131 + seed + (i >> 8)) & 0xFF);
        return b;
    }

    static final byte[] HELLO = bytes(40000, 7);

    static String option(String commandLine, String name) {
        for (String word : commandLine.split(" "))
            if (word.startsWith(name + "="))
                return word.substring(name.length() + 1);
        return null;
    }

    public int nativeInit(long init, long logger, String boot, String command) {
        synchronized (InProcSQEventSource.class) {
            ++inits;
        }
        initAddress = init;
        loggerAddress = logger;
        bootFile = boot;
        commandLine = command;
        if (command.contains("init-throw"))
            throw new IllegalStateException("the engine refuses to start");
        String result = option(command, "init-result");
        if (result != null)
            return Integer.parseInt(result);
        // The record's own fields, read back through the natives.
        NativeServerEntry entry = new NativeServerEntry();
        if (entry.nativeGetLoggerPointer(init) != logger)
            return 2;
        String fromRecord = entry.nativeGetBootStrapFileName(init);
        return fromRecord == null ? (boot == null ? 0 : 3) : (fromRecord.equals(boot) ? 0 : 3);
    }

    static byte[] ascii(String s) {
        return s.getBytes(StandardCharsets.ISO_8859_1);
    }

    public int service(long stub, long servlet) {
        MiniEngine.Request r = new MiniEngine.Request(conn, loggerAddress, stub);
        String uri = r.uri();
        String what = uri == null ? "" : uri.substring(uri.lastIndexOf('/') + 1);
        String query = conn.nativeGetQueryString(loggerAddress, stub);
        String[] text = {"Content-Type", "text/plain"};
        switch (what) {
            case "result":
                return Integer.parseInt(query);
            case "throw":
                throw new IllegalArgumentException("the servlet failed");
            case "args": {
                StringBuilder b = new StringBuilder();
                for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments())
                    b.append(a).append('\n');
                b.append("java.class.path=").append(System.getProperty("java.class.path"))
                    .append('\n');
                b.append("java.compiler=").append(System.getProperty("java.compiler")).append('\n');
                r.respond(200, "OK", text, ascii(b.toString()));
                return 0;
            }
            case "thread":
                r.respond(200, "OK", text, ascii(String.valueOf(Thread.currentThread().getId())));
                return 0;
            case "init":
                r.respond(200, "OK", text,
                    ascii(bootFile + "\n" + commandLine + "\n" + initAddress + "\n" + loggerAddress));
                return 0;
            case "servlet":
                r.respond(200, "OK", text,
                    ascii(String.valueOf(conn.nativeGetServletName(loggerAddress, servlet))));
                return 0;
            case "hello": {
                String seen = r.method() + " " + query + " "
                    + conn.nativeGetCookieValue(loggerAddress, stub, "sessid") + " "
                    + r.header("X-One") + " " + r.header("X-Two") + " " + r.header("X-Three");
                r.respond(201, "Made",
                    new String[] {"Set-Cookie", "a=1; Path=/", "Set-Cookie", "b=2; Path=/",
                        "Content-Type", "application/octet-stream", "X-Seen", seen},
                    HELLO);
                return 0;
            }
            case "echo":
                r.respond(200, "OK", new String[] {"Content-Type", "application/octet-stream"},
                    r.body());
                return 0;
            default:
                RoadTest.road(r);
                return 0;
        }
    }

    public int destroy() {
        synchronized (InProcSQEventSource.class) {
            ++destroys;
        }
        String command = commandLine;
        if (command != null && command.contains("destroy-throw"))
            throw new IllegalStateException("the engine does not stop");
        return 0;
    }
}
