package apachetest;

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
import linktest.Check;
import linktest.EngineSide;
import linktest.MiniEngine;

/**
 * The servlet road end to end: curl asks the HTTP server core, whose
 * servlet-engine module (each build in turn) hands the request through the
 * test router and the link client over TCP or over a pipe to this engine.
 */
public final class ApacheRoadTest {
    private ApacheRoadTest() {}

    static byte[] bytes(int n, int seed) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; ++i) b[i] = (byte) ((i * 131 + seed + (i >> 8)) & 0xFF);
        return b;
    }

    static final byte[] HELLO = bytes(40000, 7);
    static final byte[] CRED = new byte[40];

    static {
        for (int i = 0; i < CRED.length; ++i) CRED[i] = (byte) (i % 5 == 0 ? 0 : 0x80 + i);
    }

    static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02x", x & 0xFF));
        return s.toString();
    }

    /** The servlet: hello, echo, error and who-am-i. */
    static void servlet(MiniEngine.Request r) {
        String uri = r.uri();
        if (uri.endsWith("/hello")) {
            String query = r.conn.nativeGetQueryString(r.logger, r.stub);
            String cookie = r.conn.nativeGetCookieValue(r.logger, r.stub, "sessid");
            String name = r.header("X-Name");
            String seen = r.method() + " " + query + " " + cookie + " " + r.header("X-One") + " "
                + r.header("X-Two") + " " + r.header("X-Three");
            r.respond(201, "Made",
                new String[] {"Set-Cookie", "a=1; Path=/", "Set-Cookie", "b=2; Path=/",
                    "Content-Type", "application/octet-stream", "X-Seen", seen, "X-Name-Char",
                    String.valueOf(name == null || name.length() < 4 ? -1 : (int) name.charAt(3))},
                HELLO);
        } else if (uri.endsWith("/small")) {
            r.respond(200, "OK", new String[] {"Content-Type", "text/plain"},
                "small\n".getBytes(StandardCharsets.ISO_8859_1));
        } else if (uri.endsWith("/echo")) {
            byte[] body = r.body();
            r.respond(200, "OK", new String[] {"Content-Type", "application/octet-stream"}, body);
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

    /** One server directory: configuration, bootstrap, rules and a static page. */
    static Path server(Path top, String build, String record, String tcpQueue, int port,
        String pipeQueue) throws IOException {
        Path dir = Files.createDirectories(top.resolve(build));
        for (String d : new String[] {"conf", "logs", "htdocs", "eng/lib", "eng/tmp", "eng/logs"})
            Files.createDirectories(dir.resolve(d));
        Files.writeString(dir.resolve("htdocs/static.html"), "static page\n");
        String bin = System.getenv("PYX_TEST_BIN_DIR");
        List<String> boot = new ArrayList<>(Arrays.asList("server.root=" + dir.resolve("eng"),
            "qvl.library.path=" + bin, "qvl.commonserv.lib=routercore.dll",
            "qvl.library.out=linkclient.dll", "qvl.tmp.dir=" + dir.resolve("eng/tmp"),
            "qvl.logs.dir=" + dir.resolve("eng/logs"), "qvl.adminqueue=" + tcpQueue,
            "qvl.srvgrp=" + pipeQueue, "qvl.session.affinity=false",
            "qvl.srvgrp." + tcpQueue + ".type=FASTLINK",
            "qvl.srvgrp." + tcpQueue + ".clonescount=1",
            "qvl.srvgrp." + tcpQueue + ".clone1.type=remote",
            "qvl.srvgrp." + tcpQueue + ".clone1.host=127.0.0.1",
            "qvl.srvgrp." + tcpQueue + ".clone1.port=" + port,
            "qvl.srvgrp." + pipeQueue + ".type=FASTLINK",
            "qvl.srvgrp." + pipeQueue + ".clonescount=1",
            "qvl.srvgrp." + pipeQueue + ".clone1.type=local"));
        Files.write(dir.resolve("eng/boot.properties"), boot, StandardCharsets.ISO_8859_1);
        String coded = java.util.Base64.getEncoder().encodeToString(CRED);
        Files.write(dir.resolve("eng/tmp/rules.properties"),
            Arrays.asList(tcpQueue + "=/tcp/", pipeQueue + "=/pipe/",
                "protect.1.prefix=/tcp/locked/",
                "protect.1.1=reject|401|Basic realm=\"road\"|Login needed",
                "protect.2.prefix=/pipe/secure/",
                "protect.2.1=set_security_variables|alice|Basic|" + coded),
            StandardCharsets.ISO_8859_1);
        Files.write(dir.resolve("conf/t.conf"),
            Arrays.asList("ServerRoot " + dir, "Listen 127.0.0.1:0", "ServerName localhost",
                "DocumentRoot htdocs", "TypesConfig /etc/mime.types", "ErrorLog logs/error_log",
                "PidFile logs/httpd.pid", "ThreadsPerChild 8", "Timeout 30",
                "LoadModule " + record + " " + bin + "/" + build + ".dll",
                "PdwRidAvidurConfig BootFile " + dir.resolve("eng/boot.properties")),
            StandardCharsets.ISO_8859_1);
        // curl reads this header from a file: the byte 0xE9 goes out as it is.
        Files.write(dir.resolve("latin1.hdr"), Check.latin1("X-Name: Ren\u00E9e\n"));
        Files.write(dir.resolve("post.bin"), bytes(100000, 3));
        return dir;
    }

    static int startedPort(Process p, Path dir) throws Exception {
        Pattern at = Pattern.compile("listening on 127\\.0\\.0\\.1 port ([0-9]+)");
        for (int i = 0; i < 1500; ++i) {
            if (!p.isAlive())
                return -1;
            Path log = dir.resolve("logs/error_log");
            String text = Files.exists(log) ? Files.readString(log, StandardCharsets.ISO_8859_1) : "";
            Matcher m = at.matcher(text);
            if (m.find() && text.contains("resuming normal operations"))
                return Integer.parseInt(m.group(1));
            Thread.sleep(10);
        }
        return -1;
    }

    /** curl with the arguments; its standard output, and its exit status checked. */
    static byte[] curl(Path dir, String... args) throws Exception {
        List<String> command = new ArrayList<>(Arrays.asList("curl", "-s", "--max-time", "60"));
        command.addAll(Arrays.asList(args));
        Path out = dir.resolve("curl.out");
        ProcessBuilder b = new ProcessBuilder(command).redirectOutput(out.toFile())
                               .redirectError(ProcessBuilder.Redirect.INHERIT);
        // The sanitizer runtime preloaded into the JVM is not for curl.
        b.environment().remove("LD_PRELOAD");
        Process p = b.start();
        boolean ended = p.waitFor(90, TimeUnit.SECONDS);
        if (!ended)
            p.destroyForcibly();
        Check.that("curl " + String.join(" ", args) + " ended well", ended && p.exitValue() == 0);
        return Files.readAllBytes(out);
    }

    static String header(String head, String name) {
        for (String line : head.split("\r\n"))
            if (line.regionMatches(true, 0, name + ":", 0, name.length() + 1))
                return line.substring(name.length() + 1).trim();
        return null;
    }

    static void road(Path dir, int port, String prefix, String what) throws Exception {
        String base = "http://127.0.0.1:" + port;
        Path head = dir.resolve("head.txt");
        byte[] body = curl(dir, "-D", head.toString(), "-b", "other=1; sessid=abc123",
            "-H", "X-One: 1", "-H", "X-Two: 2", "-H", "X-Three: 3",
            "-H", "@" + dir.resolve("latin1.hdr"), base + prefix + "hello?x=1&y=2");
        String h = Files.readString(head, StandardCharsets.ISO_8859_1);
        Check.that(what + "hello status: " + h, h.startsWith("HTTP/1.1 201 Made\r\n"));
        Check.that(what + "two cookies: " + h,
            h.contains("Set-Cookie: a=1; Path=/\r\n") && h.contains("Set-Cookie: b=2; Path=/\r\n"));
        Check.equal(what + "what the servlet saw", "GET x=1&y=2 abc123 1 2 3", header(h, "X-Seen"));
        Check.equal(what + "a Latin-1 header byte", "233", header(h, "X-Name-Char"));
        Check.that(what + "the 40 000 bytes", Arrays.equals(HELLO, body));

        byte[] echoed = curl(dir, "--data-binary", "@" + dir.resolve("post.bin"), "-H",
            "Content-Type: application/octet-stream", base + prefix + "echo");
        Check.that(what + "the 100 000 bytes echoed (" + echoed.length + ")",
            Arrays.equals(Files.readAllBytes(dir.resolve("post.bin")), echoed));

        Check.equal(what + "send_error 404", "404",
            new String(curl(dir, "-o", "/dev/null", "-w", "%{http_code}", base + prefix + "error"),
                StandardCharsets.ISO_8859_1));
    }

    /** ab with 64 clients on 8 threads; every request served with 2xx. */
    static void load(Path dir, String url, boolean keepAlive, String what) throws Exception {
        String preload = System.getenv("LD_PRELOAD");
        int requests = preload != null && preload.contains("asan") ? 2000 : 20000;
        List<String> command = new ArrayList<>(Arrays.asList("ab", "-q", "-n",
            String.valueOf(requests), "-c", "64"));
        if (keepAlive)
            command.add("-k");
        command.add(url);
        Path out = dir.resolve("ab.out");
        ProcessBuilder b = new ProcessBuilder(command).redirectErrorStream(true)
                               .redirectOutput(out.toFile());
        b.environment().remove("LD_PRELOAD");
        Process p = b.start();
        boolean ended = p.waitFor(120, TimeUnit.SECONDS);
        if (!ended)
            p.destroyForcibly();
        String text = Files.readString(out, StandardCharsets.ISO_8859_1);
        Check.that(what + ": ab ended well\n" + text, ended && p.exitValue() == 0);
        Check.that(what + ": every request complete\n" + text,
            text.contains("Complete requests:      " + requests));
        Check.that(what + ": no failed request\n" + text,
            text.contains("Failed requests:        0"));
        Check.that(what + ": every answer 2xx\n" + text, !text.contains("Non-2xx responses"));
    }

    /** Two queues of the engine, one over TCP and one over a pipe. */
    static final class Engines {
        final String tag;
        final int tcpPort;
        final MiniEngine overTcp;
        final MiniEngine overPipe;

        Engines(EngineSide side, String tag) throws Exception {
            this.tag = tag;
            long tcp = side.create(tag + "tcp", EngineSide.TCP);
            tcpPort = side.lastTcpPort();
            long pipe = side.create(tag + "pipe1", EngineSide.PIPE);
            overTcp = new MiniEngine(side.imp, tcp, ApacheRoadTest::servlet, 8);
            overPipe = new MiniEngine(side.imp, pipe, ApacheRoadTest::servlet, 8);
            overTcp.start();
            overPipe.start();
        }
    }

    /** Starts apache on the directory's configuration. */
    static Process apache(Path dir) throws IOException {
        ProcessBuilder b = new ProcessBuilder(EngineSide.bin("apache"), "-d", dir.toString(), "-f",
            dir.resolve("conf/t.conf").toString())
                               .redirectErrorStream(true)
                               .redirectOutput(dir.resolve("logs/stdout").toFile());
        // apache carries its own sanitizer runtime when it was built with one.
        b.environment().remove("LD_PRELOAD");
        return b.start();
    }

    static void run(Engines e, Path top, String build, String record) throws Exception {
        String tag = e.tag;
        int enginePort = e.tcpPort;
        Path dir = server(top, build, record, tag + "tcp", enginePort, tag + "pipe");
        Process apache = apache(dir);
        try {
            int port = startedPort(apache, dir);
            Check.that(build + ": apache serves", port > 0);
            if (port <= 0)
                return;
            road(dir, port, "/tcp/", build + " over TCP: ");
            road(dir, port, "/pipe/", build + " over the pipe: ");
            String base = "http://127.0.0.1:" + port;
            Path head = dir.resolve("head.txt");
            curl(dir, "-D", head.toString(), "-o", "/dev/null", base + "/tcp/locked/hello");
            String h = Files.readString(head, StandardCharsets.ISO_8859_1);
            Check.that(build + ": the router's 401: " + h, h.startsWith("HTTP/1.1 401"));
            Check.equal(build + ": its challenge", "Basic realm=\"road\"",
                header(h, "WWW-Authenticate"));
            Check.equal(build + ": the identity of the protect step",
                "alice Basic 40 1 " + hex(CRED),
                new String(curl(dir, base + "/pipe/secure/who"), StandardCharsets.ISO_8859_1));
            Check.equal(build + ": a static page from the core", "static page\n",
                new String(curl(dir, base + "/static.html"), StandardCharsets.ISO_8859_1));
            if (build.equals("mod_orvo_enginelink")) {
                for (boolean keepAlive : new boolean[] {false, true}) {
                    String how = build + (keepAlive ? ", kept alive, " : ", ");
                    load(dir, base + "/static.html", keepAlive, how + "a static page");
                    load(dir, base + "/tcp/small", keepAlive, how + "a servlet over TCP");
                    load(dir, base + "/pipe/small", keepAlive, how + "a servlet over the pipe");
                }
            }
        } finally {
            apache.destroy();
            if (!apache.waitFor(20, TimeUnit.SECONDS))
                apache.destroyForcibly();
        }
        Check.that(build + ": both queues got the init data",
            e.overTcp.init() != 0 && e.overPipe.init() != 0);
    }

    public static void main(String[] args) throws Exception {
        EngineSide side = new EngineSide("apacheroad");
        Engines orvo = new Engines(side, "ao");
        Engines stock = new Engines(side, "as");
        run(orvo, side.dir, "mod_orvo_enginelink", "orvo_app_server_module");
        run(stock, side.dir, "mod_enginelink", "app_server_module");
        // A close stops every queue of the process.
        for (Engines e : new Engines[] {orvo, stock}) {
            e.overTcp.closing();
            e.overPipe.closing();
        }
        for (Engines e : new Engines[] {orvo, stock}) {
            e.overTcp.close(e.tcpPort);
            e.overPipe.close(0);
            Check.equal(e.tag + ": failures over TCP", 0, e.overTcp.failures.get());
            Check.equal(e.tag + ": failures over the pipe", 0, e.overPipe.failures.get());
        }
        Check.done("ApacheRoadTest");
    }
}
