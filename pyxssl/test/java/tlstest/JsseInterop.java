package tlstest;

import java.io.BufferedReader;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyStore;
import java.security.Security;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLServerSocket;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManager;
import javax.net.ssl.X509TrustManager;

/**
 * Java's own TLS against the engine through pyxtlspeer: the engine as server
 * for Java clients (and their resumption), the engine as client of a Java
 * server, for every suite Java has in SSL 3.0 and TLS 1.0. Fails when
 * pyxtlspeer fails.
 */
public final class JsseInterop {
    private static final String[][] SUITES = {
        {"01", "SSL_RSA_WITH_NULL_MD5"}, {"02", "SSL_RSA_WITH_NULL_SHA"},
        {"03", "SSL_RSA_EXPORT_WITH_RC4_40_MD5"}, {"04", "SSL_RSA_WITH_RC4_128_MD5"},
        {"05", "SSL_RSA_WITH_RC4_128_SHA"}, {"09", "SSL_RSA_WITH_DES_CBC_SHA"},
        {"0A", "SSL_RSA_WITH_3DES_EDE_CBC_SHA"},
    };
    private static final int BYTES = 1 << 20;
    private static Path dir;
    private static String bin;
    private static int failures;

    private JsseInterop() {}

    public static void main(String[] args) throws Exception {
        Security.setProperty("jdk.tls.disabledAlgorithms", "");
        Security.setProperty("jdk.certpath.disabledAlgorithms", "");
        // Java resumes only sessions with the extended master secret unless told
        // otherwise; neither protocol here has it.
        System.setProperty("jdk.tls.useExtendedMasterSecret", "false");
        bin = System.getenv("PYX_TEST_BIN_DIR");
        dir = Files.createTempDirectory("jsseinterop");
        try {
            makePKI();
            for (String protocol : new String[] {"SSLv3", "TLSv1"}) {
                for (String[] suite : SUITES) {
                    engineServer(protocol, suite[0], suite[1]);
                    engineClient(protocol, suite[0], suite[1]);
                }
            }
        } finally {
            sh("rm -rf " + dir);
        }
        System.out.println(failures == 0 ? "JsseInterop: all passed" : "JsseInterop: " + failures + " failed");
        System.exit(failures == 0 ? 0 : 1);
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            ++failures;
            System.out.println("FAILED: " + what);
        }
    }

    private static String sh(String command) throws Exception {
        Process p = new ProcessBuilder("/bin/sh", "-c", command).directory(dir.toFile())
                        .redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.ISO_8859_1);
        if (p.waitFor() != 0)
            throw new IllegalStateException(command + ": " + out);
        return out;
    }

    private static void makePKI() throws Exception {
        sh("openssl req -x509 -sha1 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Java Root'");
        sh("openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=localhost'");
        sh("openssl x509 -req -sha1 -in server.csr -CA ca.pem -CAkey ca.key -set_serial 2 -out server.pem -days 2");
        sh(bin + "/kdbmake server.kdb pw server:server.pem:server.key:d root:ca.pem::t");
        sh("openssl pkcs12 -export -in server.pem -inkey server.key -out server.p12 -passout pass:pw");
    }

    private static TrustManager[] trustAll() {
        // The engine's certificate is checked by the engine's own tests; here
        // only the protocol is.
        return new TrustManager[] {new X509TrustManager() {
            @Override public void checkClientTrusted(X509Certificate[] c, String a) {}
            @Override public void checkServerTrusted(X509Certificate[] c, String a) {}
            @Override public X509Certificate[] getAcceptedIssuers() { return new X509Certificate[0]; }
        }};
    }

    private static byte[] pattern() {
        byte[] data = new byte[BYTES];
        for (int i = 0; i < BYTES; ++i)
            data[i] = (byte) (i % 1024 == 1023 ? '\n' : 'a' + (i * 7 + i / 1024) % 26);
        return data;
    }

    private static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b)
            s.append(String.format("%02X", x & 0xff));
        return s.toString();
    }

    /** pyxtlspeer with its output lines collected. */
    private static final class Peer {
        final Process process;
        final List<String> lines = new ArrayList<>();
        final Thread reader;

        Peer(String... command) throws Exception {
            process = new ProcessBuilder(command).directory(dir.toFile()).redirectErrorStream(true).start();
            BufferedReader r = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.ISO_8859_1));
            reader = new Thread(() -> {
                try {
                    for (String line; (line = r.readLine()) != null;)
                        synchronized (lines) { lines.add(line); lines.notifyAll(); }
                } catch (Exception e) {
                    // the process went
                }
            });
            reader.start();
        }

        String first(String name) throws Exception {
            long end = System.currentTimeMillis() + 20000;
            synchronized (lines) {
                for (;;) {
                    for (String l : lines)
                        if (l.startsWith(name + " "))
                            return l.substring(name.length() + 1);
                    long left = end - System.currentTimeMillis();
                    if (left <= 0 || !process.isAlive() && !reader.isAlive())
                        return "";
                    lines.wait(Math.min(left, 100));
                }
            }
        }

        List<String> all(String name) {
            List<String> out = new ArrayList<>();
            synchronized (lines) {
                for (String l : lines)
                    if (l.startsWith(name + " "))
                        out.add(l.substring(name.length() + 1));
            }
            return out;
        }

        int finish() throws Exception {
            if (!process.waitFor(60, TimeUnit.SECONDS))
                process.destroyForcibly();
            reader.join(5000);
            return process.exitValue();
        }
    }

    private static void echoOver(SSLSocket s, byte[] data, String what) throws Exception {
        OutputStream out = s.getOutputStream();
        Thread writer = new Thread(() -> {
            try {
                out.write(data);
                out.flush();
            } catch (Exception e) {
                // the read below fails as well
            }
        });
        writer.start();
        InputStream in = s.getInputStream();
        byte[] back = new byte[data.length];
        int got = 0;
        for (int n; got < back.length && (n = in.read(back, got, back.length - got)) > 0;)
            got += n;
        writer.join();
        check(got == data.length && Arrays.equals(back, data), what + ": 1 MiB back unchanged");
    }

    private static void engineServer(String protocol, String code, String suite) throws Exception {
        String what = "engine server, Java client, " + protocol + " " + code;
        Peer server = new Peer(bin + "/pyxtlspeer", "server", "-t", "-s", code, "-n", "2", "-b",
                               Integer.toString(BYTES), "-k", "server.kdb", "-p", "pw");
        int port = Integer.parseInt(server.first("PORT").isEmpty() ? "0" : server.first("PORT"));
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(null, trustAll(), null);
        String[] ids = new String[2];
        try {
            for (int i = 0; i < 2; ++i) {
                try (SSLSocket s = (SSLSocket) context.getSocketFactory().createSocket("127.0.0.1", port)) {
                    s.setEnabledProtocols(new String[] {protocol});
                    s.setEnabledCipherSuites(new String[] {suite});
                    s.startHandshake();
                    check(s.getSession().getProtocol().equals(protocol), what + ": protocol " + s.getSession().getProtocol());
                    check(s.getSession().getCipherSuite().equals(suite), what + ": suite " + s.getSession().getCipherSuite());
                    ids[i] = hex(s.getSession().getId());
                    echoOver(s, pattern(), what);
                }
            }
        } catch (Exception e) {
            check(false, what + ": " + e);
        }
        check(server.finish() == 0, what + ": pyxtlspeer failed " + server.lines);
        List<String> hexIds = server.all("SESSIONHEX");
        check(hexIds.size() == 2 && hexIds.get(0).equals(ids[0]) && hexIds.get(1).equals(ids[1]),
              what + ": session ids " + hexIds + " " + Arrays.toString(ids));
        check(server.all("NEW").equals(Arrays.asList("516", "517")), what + ": resumption " + server.all("NEW"));
        check(server.first("PROTOCOL").equals(protocol.equals("SSLv3") ? "SSLV3" : "TLSV1"), what + ": engine protocol");
        check(server.first("CIPHER").equals(code), what + ": engine suite");
    }

    private static void engineClient(String protocol, String code, String suite) throws Exception {
        String what = "Java server, engine client, " + protocol + " " + code;
        KeyStore keys = KeyStore.getInstance("PKCS12");
        try (InputStream in = Files.newInputStream(dir.resolve("server.p12"))) {
            keys.load(in, "pw".toCharArray());
        }
        KeyManagerFactory kmf = KeyManagerFactory.getInstance(KeyManagerFactory.getDefaultAlgorithm());
        kmf.init(keys, "pw".toCharArray());
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(kmf.getKeyManagers(), trustAll(), null);
        final String[] id = {""};
        try (SSLServerSocket listener = (SSLServerSocket) context.getServerSocketFactory().createServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            listener.setEnabledProtocols(new String[] {protocol});
            listener.setEnabledCipherSuites(new String[] {suite});
            Thread echo = new Thread(() -> {
                try (Socket plain = listener.accept()) {
                    SSLSocket s = (SSLSocket) plain;
                    s.startHandshake();
                    id[0] = hex(s.getSession().getId());
                    InputStream in = s.getInputStream();
                    OutputStream out = s.getOutputStream();
                    byte[] buffer = new byte[16384];
                    for (int n; (n = in.read(buffer)) > 0;)
                        out.write(buffer, 0, n);
                } catch (Exception e) {
                    // the engine client reports it
                }
            });
            echo.start();
            List<String> command = new ArrayList<>(Arrays.asList(bin + "/pyxtlspeer", "client", "-s", code, "-k", "server.kdb", "-p", "pw",
                "-c", "127.0.0.1:" + listener.getLocalPort(), "-b", Integer.toString(BYTES)));
            if (protocol.equals("TLSv1"))
                command.add("-t");
            Peer client = new Peer(command.toArray(new String[0]));
            check(client.finish() == 0, what + ": pyxtlspeer failed " + client.lines);
            echo.join(10000);
            check(client.first("PROTOCOL").equals(protocol.equals("SSLv3") ? "SSLV3" : "TLSV1"), what + ": engine protocol");
            check(client.first("CIPHER").equals(code), what + ": engine suite");
            check(client.first("SESSIONHEX").equals(id[0]), what + ": session id " + client.first("SESSIONHEX") + " " + id[0]);
        }
    }
}
