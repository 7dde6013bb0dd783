package hostroad;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import linktest.Check;
import linktest.EngineSide;
import linktest.MiniEngine;

/**
 * The servlet road through a harness of an outside web server: curl asks
 * the harness, whose adapter hands the request through the test router and
 * the link client over TCP or over a pipe to this engine.
 */
public final class HostRoad {
    /** What differs between the harnesses. */
    public interface Host {
        /** Writes the harness's configuration into dir/conf/host.conf. */
        void configure(Path dir, Path boot, String bin) throws IOException;
        /** The text of the protect step's credential: bytes, or a text where variables are texts. */
        byte[] credential();
        /** What /pipe/secure/who answers before the credential's hex. */
        String identity(int credentialLength);
    }

    private HostRoad() {}

    public static byte[] bytes(int n, int seed) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; ++i) b[i] = (byte) ((i * 131 + seed + (i >> 8)) & 0xFF);
        return b;
    }

    static final byte[] HELLO = bytes(40000, 7);

    /** 40 bytes with zeros among them. */
    public static byte[] binaryCredential() {
        byte[] c = new byte[40];
        for (int i = 0; i < c.length; ++i) c[i] = (byte) (i % 5 == 0 ? 0 : 0x80 + i);
        return c;
    }

    static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02x", x & 0xFF));
        return s.toString();
    }

    static void servlet(MiniEngine.Request r) {
        String uri = r.uri();
        if (uri.endsWith("/hello")) {
            String name = r.header("X-Name");
            r.respond(201, "Made",
                new String[] {"Set-Cookie", "a=1; Path=/", "Set-Cookie", "b=2; Path=/",
                    "Content-Type", "application/octet-stream", "X-Name-Char",
                    String.valueOf(name == null || name.length() < 4 ? -1 : (int) name.charAt(3))},
                HELLO);
        } else if (uri.endsWith("/echo")) {
            r.respond(200, "OK", new String[] {"Content-Type", "application/octet-stream"},
                r.body());
        } else if (uri.endsWith("/who")) {
            int n = r.conn.nativeGetCredBufLen(r.logger, r.stub);
            byte[] cred = new byte[Math.max(n, 0)];
            int got = r.conn.nativeGetCredBuf(r.logger, r.stub, cred);
            String text = r.conn.nativeGetRemoteUser(r.logger, r.stub) + " "
                + r.conn.nativeGetAuthType(r.logger, r.stub) + " " + n + " " + got + " "
                + hex(cred);
            r.respond(200, "OK", new String[] {"Content-Type", "text/plain"},
                text.getBytes(StandardCharsets.ISO_8859_1));
        } else {
            r.conn.nativeSendError(r.logger, r.stub, 404, "Not Found", "nothing at " + uri);
        }
    }

    public static byte[] curl(Path dir, String... args) throws Exception {
        List<String> command = new ArrayList<>(Arrays.asList("curl", "-s", "--max-time", "60"));
        command.addAll(Arrays.asList(args));
        Path out = dir.resolve("curl.out");
        ProcessBuilder b = new ProcessBuilder(command).redirectOutput(out.toFile())
                               .redirectError(ProcessBuilder.Redirect.INHERIT);
        b.environment().remove("LD_PRELOAD");
        Process p = b.start();
        boolean ended = p.waitFor(90, TimeUnit.SECONDS);
        if (!ended)
            p.destroyForcibly();
        Check.that("curl " + String.join(" ", args) + " ended well", ended && p.exitValue() == 0);
        return Files.readAllBytes(out);
    }

    public static String header(String head, String name) {
        for (String line : head.split("\r\n"))
            if (line.regionMatches(true, 0, name + ":", 0, name.length() + 1))
                return line.substring(name.length() + 1).trim();
        return null;
    }

    public static int startedPort(Process p, Path out) throws Exception {
        Pattern at = Pattern.compile("listening on 127\\.0\\.0\\.1 port ([0-9]+)");
        for (int i = 0; i < 3000; ++i) {
            String text = Files.exists(out) ? Files.readString(out, StandardCharsets.ISO_8859_1) : "";
            Matcher m = at.matcher(text);
            if (m.find())
                return Integer.parseInt(m.group(1));
            if (!p.isAlive())
                return -1;
            Thread.sleep(10);
        }
        return -1;
    }

    static void road(Path dir, int port, String prefix, String what) throws Exception {
        String base = "http://127.0.0.1:" + port;
        Path head = dir.resolve("head.txt");
        byte[] body = curl(dir, "-D", head.toString(), "-H", "@" + dir.resolve("latin1.hdr"),
            base + prefix + "hello?x=1");
        String h = Files.readString(head, StandardCharsets.ISO_8859_1);
        Check.that(what + "hello status: " + h, h.startsWith("HTTP/1.1 201 Made\r\n"));
        // The blank after a header's colon is optional in HTTP.
        String lines = h.toLowerCase().replaceAll("(?m)^([a-z0-9-]+):[ \t]*", "$1: ");
        Check.that(what + "two cookies: " + h,
            lines.contains("set-cookie: a=1; path=/\r\n")
                && lines.contains("set-cookie: b=2; path=/\r\n"));
        Check.equal(what + "a Latin-1 header byte", "233", header(h, "X-Name-Char"));
        Check.that(what + "the 40 000 bytes (" + body.length + ")", Arrays.equals(HELLO, body));

        byte[] echoed = curl(dir, "--data-binary", "@" + dir.resolve("post.bin"), "-H",
            "Content-Type: application/octet-stream", base + prefix + "echo");
        Check.that(what + "the 100 000 bytes echoed (" + echoed.length + ")",
            Arrays.equals(Files.readAllBytes(dir.resolve("post.bin")), echoed));
        Check.equal(what + "send_error 404", "404",
            new String(curl(dir, "-o", "/dev/null", "-w", "%{http_code}", base + prefix + "error"),
                StandardCharsets.ISO_8859_1));
    }

    public static String traces(Path logs) throws IOException {
        StringBuilder all = new StringBuilder();
        try (Stream<Path> files = Files.list(logs)) {
            for (Path f : (Iterable<Path>) files::iterator)
                if (f.getFileName().toString().startsWith("trace.log."))
                    all.append(Files.readString(f, StandardCharsets.ISO_8859_1));
        }
        return all.toString();
    }

    /**
     * The bootstrap file dir/eng/boot.properties of the road: the test router and the
     * link client, a TCP queue of one remote clone and a pipe group of one local one.
     */
    public static Path writeBoot(Path dir, String bin, String tcp, int enginePort, String pipe)
        throws IOException {
        Path boot = dir.resolve("eng/boot.properties");
        Files.write(boot,
            Arrays.asList("server.root=" + dir.resolve("eng"), "qvl.library.path=" + bin,
                "qvl.commonserv.lib=routercore.dll", "qvl.library.out=linkclient.dll",
                "qvl.tmp.dir=" + dir.resolve("eng/tmp"), "qvl.logs.dir=" + dir.resolve("eng/logs"),
                "qvl.adminqueue=" + tcp, "qvl.srvgrp=" + pipe, "qvl.session.affinity=false",
                "qvl.native.log.level=ERROR|INFORM|WARNING|TRACE",
                "qvl.plugin.log.level=ERROR|INFORM|WARNING|TRACE",
                "qvl.srvgrp." + tcp + ".type=FASTLINK", "qvl.srvgrp." + tcp + ".clonescount=1",
                "qvl.srvgrp." + tcp + ".clone1.type=remote",
                "qvl.srvgrp." + tcp + ".clone1.host=127.0.0.1",
                "qvl.srvgrp." + tcp + ".clone1.port=" + enginePort,
                "qvl.srvgrp." + pipe + ".type=FASTLINK", "qvl.srvgrp." + pipe + ".clonescount=1",
                "qvl.srvgrp." + pipe + ".clone1.type=local"),
            StandardCharsets.ISO_8859_1);
        return boot;
    }

    /** Runs the road through the harness program; ends the test. */
    public static void run(String test, String program, Host host) throws Exception {
        EngineSide side = new EngineSide(test);
        long tcp = side.create("hrtcp", EngineSide.TCP);
        int enginePort = side.lastTcpPort();
        long pipe = side.create("hrpipe1", EngineSide.PIPE);
        MiniEngine overTcp = new MiniEngine(side.imp, tcp, HostRoad::servlet, 8);
        MiniEngine overPipe = new MiniEngine(side.imp, pipe, HostRoad::servlet, 8);
        overTcp.start();
        overPipe.start();

        Path dir = side.dir.resolve("host");
        for (String d : new String[] {"conf", "logs", "htdocs", "eng/lib", "eng/tmp", "eng/logs"})
            Files.createDirectories(dir.resolve(d));
        Files.writeString(dir.resolve("htdocs/static.html"), "static page\n");
        String bin = System.getenv("PYX_TEST_BIN_DIR");
        Path boot = writeBoot(dir, bin, "hrtcp", enginePort, "hrpipe");
        byte[] credential = host.credential();
        String coded = java.util.Base64.getEncoder().encodeToString(credential);
        Files.write(dir.resolve("eng/tmp/rules.properties"),
            Arrays.asList("hrtcp=/tcp/", "hrpipe=/pipe/", "protect.1.prefix=/tcp/locked/",
                "protect.1.1=add_header|WWW-Authenticate|Basic realm=\"road\"",
                "protect.1.2=reject|401|Unauthorized|Login needed",
                "protect.2.prefix=/pipe/secure/",
                "protect.2.1=set_security_variables|alice|Basic|" + coded),
            StandardCharsets.ISO_8859_1);
        Files.write(dir.resolve("latin1.hdr"), Check.latin1("X-Name: Ren\u00E9e\n"));
        Files.write(dir.resolve("post.bin"), bytes(100000, 3));
        host.configure(dir, boot, bin);

        Path out = dir.resolve("logs/stdout");
        ProcessBuilder b = new ProcessBuilder(EngineSide.bin(program), "-f",
            dir.resolve("conf/host.conf").toString())
                               .redirectOutput(out.toFile())
                               .redirectError(dir.resolve("logs/stderr").toFile());
        b.environment().remove("LD_PRELOAD");
        Process p = b.start();
        int exit = -1;
        try {
            int port = startedPort(p, out);
            Check.that(program + " serves", port > 0);
            if (port > 0) {
                road(dir, port, "/tcp/", program + " over TCP: ");
                road(dir, port, "/pipe/", program + " over the pipe: ");
                String base = "http://127.0.0.1:" + port;
                Path head = dir.resolve("head.txt");
                curl(dir, "-D", head.toString(), "-o", "/dev/null", base + "/tcp/locked/hello");
                String h = Files.readString(head, StandardCharsets.ISO_8859_1);
                Check.that(program + ": the router's 401: " + h, h.startsWith("HTTP/1.1 401"));
                Check.equal(program + ": its challenge", "Basic realm=\"road\"",
                    header(h, "WWW-Authenticate"));
                Check.equal(program + ": the identity of the protect step",
                    host.identity(credential.length) + " " + hex(credential),
                    new String(curl(dir, "-H", "Authorization: Basic dXNlcjpzZWNyZXRwdw==", "-b",
                                   "sessid=topsecretcookie", base + "/pipe/secure/who"),
                        StandardCharsets.ISO_8859_1));
                Check.equal(program + ": a static page", "static page\n",
                    new String(curl(dir, base + "/static.html"), StandardCharsets.ISO_8859_1));
            }
        } finally {
            p.destroy();
            if (p.waitFor(30, TimeUnit.SECONDS))
                exit = p.exitValue();
            else
                p.destroyForcibly();
        }
        Check.equal(program + ": exit status after SIGTERM", 0, exit);
        String trace = traces(dir.resolve("eng/logs"));
        Check.that(program + ": a trace was written", trace.length() > 0);
        for (String secret : new String[] {"dXNlcjpzZWNyZXRwdw==", "topsecretcookie",
                 hex(credential), new String(credential, StandardCharsets.ISO_8859_1)})
            Check.that(program + ": the trace holds no secret " + secret, !trace.contains(secret));
        Check.that(program + ": both queues got the init data",
            overTcp.init() != 0 && overPipe.init() != 0);
        overTcp.closing();
        overPipe.closing();
        overTcp.close(enginePort);
        overPipe.close(0);
        Check.equal(program + ": failures over TCP", 0, overTcp.failures.get());
        Check.equal(program + ": failures over the pipe", 0, overPipe.failures.get());
        Check.done(test);
    }
}
