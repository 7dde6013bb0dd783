package apachetest;

import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.security.KeyStore;
import java.security.SecureRandom;
import java.security.Security;
import java.security.cert.X509Certificate;
import java.util.Arrays;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManager;
import javax.net.ssl.X509TrustManager;
import linktest.Check;
import linktest.EngineSide;
import linktest.MiniEngine;

/**
 * The road of one HTTPS request for a servlet: the HTTP server core with the
 * SSL module and the servlet-engine module, the test router and the link
 * client over TCP to this engine. The Java client speaks SSL 3.0 with a client
 * certificate, curl TLS 1.0.
 */
public final class ApacheSslRoadTest {
    private ApacheSslRoadTest() {}

    static final byte[] BODY = ApacheRoadTest.bytes(70000, 11);

    /** The servlet answers what the engine was told of the connection. */
    static void servlet(MiniEngine.Request r) {
        if (r.uri().endsWith("/hello")) {
            String text = "Hello from the servlet engine: scheme "
                + r.conn.nativeGetScheme(r.logger, r.stub) + ", SSL cipher "
                + r.conn.nativeGetSSLCipher(r.logger, r.stub) + "\n";
            r.respond(200, "OK", new String[] {"Content-Type", "text/plain"},
                text.getBytes(StandardCharsets.ISO_8859_1));
            return;
        }
        int n = r.conn.nativeGetSSLCertLen(r.logger, r.stub);
        byte[] cert = new byte[Math.max(n, 0)];
        boolean got = n > 0 && r.conn.nativeGetSSLCert(r.logger, r.stub, cert);
        String seen = r.conn.nativeGetScheme(r.logger, r.stub) + " "
            + r.conn.nativeGetIsSSL(r.logger, r.stub) + " "
            + r.conn.nativeGetSSLCipher(r.logger, r.stub) + " " + n + " "
            + (got ? ApacheRoadTest.hex(cert) : "-");
        r.respond(200, "OK",
            new String[] {"Content-Type", "application/octet-stream", "X-Seen", seen}, BODY);
    }

    static void sh(Path dir, String command) throws Exception {
        ProcessBuilder b = new ProcessBuilder("sh", "-c", command).directory(dir.toFile())
                               .redirectErrorStream(true)
                               .redirectOutput(dir.resolve("sh.out").toFile());
        b.environment().remove("LD_PRELOAD");
        Process p = b.start();
        Check.that(command, p.waitFor(120, TimeUnit.SECONDS) && p.exitValue() == 0);
    }

    static int sslPort(Process p, Path dir) throws Exception {
        Pattern at = Pattern.compile("listening on 127\\.0\\.0\\.2 port ([0-9]+)");
        for (int i = 0; i < 1500 && p.isAlive(); ++i) {
            Path log = dir.resolve("logs/error_log");
            String text = Files.exists(log) ? Files.readString(log, StandardCharsets.ISO_8859_1) : "";
            Matcher m = at.matcher(text);
            if (m.find() && text.contains("resuming normal operations"))
                return Integer.parseInt(m.group(1));
            Thread.sleep(10);
        }
        return -1;
    }

    /** One GET over SSL 3.0 with the client's certificate; the whole reply. */
    static byte[] javaGet(Path keys, int port, String path) throws Exception {
        KeyStore store = KeyStore.getInstance("PKCS12");
        try (InputStream in = new FileInputStream(keys.resolve("cli.p12").toFile())) {
            store.load(in, "pw1234".toCharArray());
        }
        KeyManagerFactory kmf = KeyManagerFactory.getInstance("SunX509");
        kmf.init(store, "pw1234".toCharArray());
        // The server's certificate is the test's own.
        TrustManager[] trustAll = {
            new X509TrustManager() {
                @Override
                public void checkClientTrusted(X509Certificate[] chain, String type) {}

                @Override
                public void checkServerTrusted(X509Certificate[] chain, String type) {}

                @Override
                public X509Certificate[] getAcceptedIssuers() {
                    return new X509Certificate[0];
                }
            }
        };
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(kmf.getKeyManagers(), trustAll, new SecureRandom());
        try (SSLSocket s = (SSLSocket) context.getSocketFactory().createSocket("127.0.0.2", port)) {
            s.setSoTimeout(30000);
            s.setEnabledProtocols(new String[] {"SSLv3"});
            s.setEnabledCipherSuites(new String[] {"SSL_RSA_WITH_3DES_EDE_CBC_SHA"});
            s.startHandshake();
            Check.equal("the Java client's protocol", "SSLv3", s.getSession().getProtocol());
            OutputStream out = s.getOutputStream();
            out.write(("GET " + path + " HTTP/1.0\r\nHost: ssl.test\r\n\r\n")
                          .getBytes(StandardCharsets.ISO_8859_1));
            out.flush();
            ByteArrayOutputStream reply = new ByteArrayOutputStream();
            InputStream in = s.getInputStream();
            byte[] buf = new byte[8192];
            for (int n; (n = in.read(buf)) > 0; ) reply.write(buf, 0, n);
            return reply.toByteArray();
        }
    }

    /** Head and body of a reply. */
    static String[] split(byte[] reply) {
        String all = new String(reply, StandardCharsets.ISO_8859_1);
        int end = all.indexOf("\r\n\r\n");
        return end < 0 ? new String[] {all, ""}
                       : new String[] {all.substring(0, end + 2), all.substring(end + 4)};
    }

    /**
     * The engine (a TCP and a pipe queue), a key database with a server key, a
     * trusted CA and a client certificate it issued, and apache with both
     * modules: the plain main server and an SSL virtual host on 127.0.0.2.
     */
    static final class Road {
        final EngineSide side;
        final MiniEngine engine;
        final MiniEngine overPipe;
        final int enginePort;
        final Path dir;
        final Path keys;
        final Process apache;
        final int port;

        Road(String test) throws Exception {
            // SSL 3.0 and its suites are off in Java's defaults.
            Security.setProperty("jdk.tls.disabledAlgorithms", "");
            Security.setProperty("jdk.certpath.disabledAlgorithms", "");
            Security.setProperty("jdk.tls.legacyAlgorithms", "");
            side = new EngineSide(test);
            long tcp = side.create("srtcp", EngineSide.TCP);
            enginePort = side.lastTcpPort();
            long pipe = side.create("srpipe1", EngineSide.PIPE);
            engine = new MiniEngine(side.imp, tcp, ApacheSslRoadTest::servlet, 8);
            overPipe = new MiniEngine(side.imp, pipe, ApacheSslRoadTest::servlet, 8);
            engine.start();
            overPipe.start();

            String bin = System.getenv("PYX_TEST_BIN_DIR");
            dir = ApacheRoadTest.server(side.dir, "mod_orvo_enginelink", "orvo_app_server_module",
                "srtcp", enginePort, "srpipe");
            keys = Files.createDirectories(dir.resolve("keys"));
            String req = "openssl req -sha1 -nodes -days 30 ";
            sh(keys, req + "-newkey rsa:1024 -x509 -keyout ca.key -out ca.pem -subj '/CN=Road CA'");
            sh(keys,
                req + "-newkey rsa:1024 -x509 -keyout srv.key -out srv.pem -subj '/CN=localhost'");
            sh(keys, req + "-newkey rsa:2048 -keyout cli.key -out cli.csr -subj '/CN=Road Client'");
            sh(keys, "openssl x509 -req -sha1 -in cli.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
                    + " -days 30 -out cli.pem && openssl x509 -in cli.pem -outform DER -out cli.der"
                    + " && openssl pkcs12 -export -in cli.pem -inkey cli.key -out cli.p12"
                    + " -passout pass:pw1234");
            sh(keys, bin + "/kdbmake keys.kdb pw1234 server:srv.pem:srv.key:d ca:ca.pem::t && "
                    + bin + "/kdbmake --stash keys.sth pw1234");
            Files.write(dir.resolve("conf/t.conf"),
                Arrays.asList("LoadModule orvo_ssl_module " + bin + "/modsecure.dll",
                    "Keyfile " + keys.resolve("keys.kdb"), "Listen 127.0.0.2:0",
                    "<VirtualHost 127.0.0.2>", "ServerName ssl.test", "SSLEnable",
                    "SSLClientAuth 1", "</VirtualHost>"),
                StandardCharsets.ISO_8859_1, StandardOpenOption.APPEND);

            ProcessBuilder b = new ProcessBuilder(EngineSide.bin("apache"), "-d", dir.toString(),
                "-f", dir.resolve("conf/t.conf").toString())
                                   .redirectErrorStream(true)
                                   .redirectOutput(dir.resolve("logs/stdout").toFile());
            b.environment().remove("LD_PRELOAD");
            b.environment().put("PYX_CIPHER_TLSV1", "514");
            apache = b.start();
            port = sslPort(apache, dir);
            if (port <= 0) {
                Path log = dir.resolve("logs/error_log");
                System.err.println(Files.exists(log) ? Files.readString(log) : "no error log");
            }
        }

        void stop() throws Exception {
            apache.destroy();
            if (!apache.waitFor(20, TimeUnit.SECONDS))
                apache.destroyForcibly();
            engine.closing();
            overPipe.closing();
            engine.close(enginePort);
            overPipe.close(0);
        }
    }

    public static void main(String[] args) throws Exception {
        Road road = new Road("apachesslroad");
        try {
            Check.that("apache serves SSL", road.port > 0);
            if (road.port > 0) {
                String[] r = split(javaGet(road.keys, road.port, "/tcp/road"));
                String cert = ApacheRoadTest.hex(Files.readAllBytes(road.keys.resolve("cli.der")));
                Check.that("SSL 3.0: status " + r[0], r[0].startsWith("HTTP/1.1 200 OK\r\n"));
                Check.equal("SSL 3.0: what the engine was told",
                    "https true SSL_RSA_WITH_3DES_EDE_CBC_SHA " + cert.length() / 2 + " " + cert,
                    ApacheRoadTest.header(r[0], "X-Seen"));
                Check.that("SSL 3.0: the servlet's bytes",
                    Arrays.equals(BODY, r[1].getBytes(StandardCharsets.ISO_8859_1)));

                Path head = road.dir.resolve("head.txt");
                byte[] body = ApacheRoadTest.curl(road.dir, "-k", "--tlsv1.0", "--tls-max", "1.0",
                    "--ciphers", "NULL-SHA:@SECLEVEL=0", "-D", head.toString(),
                    "https://127.0.0.2:" + road.port + "/tcp/road");
                String h = Files.readString(head, StandardCharsets.ISO_8859_1);
                Check.equal("TLS 1.0: what the engine was told", "https true null 0 -",
                    ApacheRoadTest.header(h, "X-Seen"));
                Check.that("TLS 1.0: the servlet's bytes", Arrays.equals(BODY, body));
            }
        } finally {
            road.stop();
        }
        Check.equal("failures of the engine", 0,
            road.engine.failures.get() + road.overPipe.failures.get());
        Check.done("ApacheSslRoadTest");
    }
}
