package com.orvo.vko.sm.server;

import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/**
 * A stand-in administration server for the service's tests. Its run number
 * picks a step of -Dadmintest.script (the last one repeats):
 * exit:N ends at once with N; serve reports its port and ends on "stop";
 * serve-exit:N reports, then ends with N; report:TEXT sends TEXT as its
 * port, then ends with 0; hang never reports; deaf reports and ignores "stop".
 */
public final class AdminServer {
    public static void main(String[] args) throws Exception {
        Path dir = Path.of(System.getProperty("admintest.dir"));
        Path count = dir.resolve("count");
        int run = Files.exists(count) ? Integer.parseInt(Files.readString(count).trim()) : 0;
        Files.writeString(count, Integer.toString(run + 1));
        append(dir.resolve("runs.log"), ProcessHandle.current().pid() + " " + String.join(" ", args)
               + " DER=" + System.getProperty("DER_DRIVER_PATH")
               + " nanny=" + System.getProperty("com.orvo.vko.sm.adminServer.nannyPort") + "\n");
        String[] script = System.getProperty("admintest.script").split(",");
        String step = script[Math.min(run, script.length - 1)];
        int nanny = Integer.parseInt(System.getProperty("com.orvo.vko.sm.adminServer.nannyPort"));
        if (step.startsWith("exit:"))
            System.exit(Integer.parseInt(step.substring(5)));
        if (step.equals("hang")) {
            Thread.sleep(Long.MAX_VALUE);
        }
        try (ServerSocket server = new ServerSocket(0, 5, InetAddress.getLoopbackAddress())) {
            String report = step.startsWith("report:") ? step.substring(7)
                                                       : Integer.toString(server.getLocalPort());
            try (Socket s = new Socket(InetAddress.getLoopbackAddress(), nanny)) {
                s.getOutputStream().write(report.getBytes(StandardCharsets.ISO_8859_1));
            }
            if (step.startsWith("report:")) {
                Thread.sleep(1000);
                System.exit(0);
            }
            if (step.startsWith("serve-exit:")) {
                Thread.sleep(1000);
                System.exit(Integer.parseInt(step.substring(11)));
            }
            for (;;) {
                try (Socket c = server.accept()) {
                    InputStream in = c.getInputStream();
                    byte[] all = in.readAllBytes();
                    String text = new String(all, StandardCharsets.ISO_8859_1);
                    append(dir.resolve("received.log"), "[" + text + "]\n");
                    if (text.equals("stop") && !step.equals("deaf"))
                        System.exit(0);
                }
            }
        }
    }

    private static void append(Path file, String text) throws Exception {
        Files.writeString(file, text, StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    }
}
