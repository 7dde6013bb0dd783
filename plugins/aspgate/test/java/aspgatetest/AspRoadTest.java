package aspgatetest;

import hostroad.HostRoad;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.concurrent.TimeUnit;
import linktest.Check;
import linktest.EngineSide;
import linktest.MiniEngine;

/**
 * The ASP road: curl asks asphost for a page whose component, scriptgate,
 * runs a servlet through the test router and the link client, over TCP or
 * over a pipe, on this engine; the servlet's output lands in the page and
 * in a string.
 */
public final class AspRoadTest {
    private AspRoadTest() {}

    static final String PAGE = String.join("\n", "create AspToServlet.AspToServlet",
        "put WriteHeaders true", "put ServletCode road.HelloServlet", "put CodeBase /road/classes",
        "put InitValue greeting hello", "put InitValue second caf\u00E9", "put VarValue who world",
        "write <p>before</p>", "call ExecServlet Hello", "write <p>between</p>",
        "tostring Hello", "write <p>after</p>", "");

    static final String FORM =
        String.join("\n", "create AspToServlet.AspToServlet", "call ExecServlet Echo", "");

    /** What the engine read of the run-servlet request, as the servlet's answer. */
    static void servlet(EngineSide side, long queue, MiniEngine.Request r) throws Exception {
        boolean run = side.imp.nativeIsRunServletMessage(queue, r.stub);
        long sd = side.imp.nativeGetRunServletPortion(queue, r.stub);
        StringBuilder text = new StringBuilder("[run=" + run);
        String name = r.conn.nativeGetServletName(r.logger, sd);
        if ("Echo".equals(name)) {
            byte[] body = r.body();
            r.respond(200, "OK", new String[] {"Content-Type", "text/plain"},
                ("[" + r.conn.nativeGetContentLength(r.logger, r.stub) + " "
                    + new String(body, StandardCharsets.ISO_8859_1) + "]")
                    .getBytes(StandardCharsets.ISO_8859_1));
            return;
        }
        text.append(" name=").append(name);
        text.append(" code=").append(r.conn.nativeGetServletCode(r.logger, sd));
        text.append(" base=").append(r.conn.nativeGetServletCodeBase(r.logger, sd));
        int ni = r.conn.nativeGetNumInitProps(r.logger, sd);
        String[] in = new String[ni];
        String[] iv = new String[ni];
        r.conn.nativeGetInitProps(r.logger, sd, in, iv);
        for (int i = 0; i < ni; ++i) text.append(" init ").append(in[i]).append('=').append(iv[i]);
        int ne = r.conn.nativeGetNumExtraParams(r.logger, sd);
        String[] en = new String[ne];
        String[] ev = new String[ne];
        r.conn.nativeGetExtraParams(r.logger, sd, en, ev);
        for (int i = 0; i < ne; ++i) text.append(" extra ").append(en[i]).append('=').append(ev[i]);
        text.append(" uri=").append(r.uri()).append(']');
        r.respond(200, "OK", new String[] {"X-Servlet", name, "Content-Type", "text/plain"},
            text.toString().getBytes(StandardCharsets.ISO_8859_1));
    }

    static Path key(Path root, String... names) throws Exception {
        Path key = root;
        for (String n : names) key = key.resolve(n);
        return Files.createDirectories(key);
    }

    public static void main(String[] args) throws Exception {
        String test = "AspRoadTest";
        EngineSide side = new EngineSide(test);
        long tcp = side.create("aptcp", EngineSide.TCP);
        int enginePort = side.lastTcpPort();
        long pipe = side.create("appipe1", EngineSide.PIPE);
        MiniEngine overTcp = new MiniEngine(side.imp, tcp, r -> servlet(side, tcp, r), 4);
        MiniEngine overPipe = new MiniEngine(side.imp, pipe, r -> servlet(side, pipe, r), 4);
        overTcp.start();
        overPipe.start();

        Path dir = side.dir.resolve("host");
        for (String d : new String[] {"conf", "logs", "htdocs/tcp", "htdocs/pipe", "eng/lib", "eng/tmp",
                 "eng/logs"})
            Files.createDirectories(dir.resolve(d));
        String bin = System.getenv("PYX_TEST_BIN_DIR");
        Path boot = HostRoad.writeBoot(dir, bin, "aptcp", enginePort, "appipe");
        Files.write(dir.resolve("eng/tmp/rules.properties"), Arrays.asList("aptcp=/tcp/",
            "appipe=/pipe/"), StandardCharsets.ISO_8859_1);
        for (String d : new String[] {"tcp", "pipe"}) {
            Files.write(dir.resolve("htdocs/" + d + "/page.asp"), Check.latin1(PAGE));
            Files.write(dir.resolve("htdocs/" + d + "/form.asp"), Check.latin1(FORM));
        }
        // The bootstrap file through the product's key; an IIS 3 with empty maps.
        Path hklm = Path.of(System.getenv("PYX_PLATFORM_REGISTRY_ROOT"), "HKEY_LOCAL_MACHINE");
        Path product = key(hklm, "SOFTWARE", "ORVO", "Halvane Application Server", "3.5");
        Files.writeString(product.resolve("bootstrap.properties.string"), boot.toString(),
            StandardCharsets.ISO_8859_1);
        key(hklm, "SYSTEM", "CurrentControlSet", "Services", "W3SVC", "Parameters", "Virtual Roots");
        key(hklm, "SYSTEM", "CurrentControlSet", "Services", "InetInfo", "Parameters", "MimeMap");
        Files.write(dir.resolve("conf/host.conf"),
            Arrays.asList("Listen 127.0.0.1:0", "ServerName localhost",
                "DocumentRoot " + dir.resolve("htdocs")),
            StandardCharsets.ISO_8859_1);

        ProcessBuilder reg = new ProcessBuilder(EngineSide.bin("asphost"), "--register",
            bin + "/libscriptgate.so").redirectErrorStream(true).redirectOutput(
            dir.resolve("logs/register").toFile());
        reg.environment().remove("LD_PRELOAD");
        Process r = reg.start();
        Check.that("registration ended", r.waitFor(60, TimeUnit.SECONDS));
        Check.equal("registration", 0, r.exitValue());

        Path out = dir.resolve("logs/stdout");
        ProcessBuilder b = new ProcessBuilder(EngineSide.bin("asphost"), "-f",
            dir.resolve("conf/host.conf").toString())
                               .redirectOutput(out.toFile())
                               .redirectError(dir.resolve("logs/stderr").toFile());
        b.environment().remove("LD_PRELOAD");
        Process p = b.start();
        int exit = -1;
        try {
            int port = HostRoad.startedPort(p, out);
            Check.that("asphost serves", port > 0);
            for (String d : new String[] {"tcp", "pipe"}) {
                String what = "over " + d + ": ";
                String base = "http://127.0.0.1:" + port + "/" + d;
                Path head = dir.resolve("head.txt");
                String page = new String(HostRoad.curl(dir, "-D", head.toString(), base + "/page.asp"),
                    StandardCharsets.ISO_8859_1);
                String h = Files.readString(head, StandardCharsets.ISO_8859_1);
                String servlet = "[run=true name=Hello code=road.HelloServlet base=/road/classes"
                    + " init greeting=hello init second=caf\u00E9 extra who=world uri=/" + d
                    + "/page.asp]";
                Check.equal(what + "the output in the page and in a string",
                    "<p>before</p>" + servlet + "<p>between</p>" + servlet + "<p>after</p>", page);
                Check.that(what + "the status: " + h, h.startsWith("HTTP/1.1 200 OK\r\n"));
                Check.equal(what + "the servlet's header", "Hello", HostRoad.header(h, "X-Servlet"));
                Check.equal(what + "its content type", "text/plain",
                    HostRoad.header(h, "Content-Type"));
                Check.equal(what + "a form as the servlet reads it", "[9 a=1&b=x+y]",
                    new String(HostRoad.curl(dir, "--data", "a=1&b=x y", base + "/form.asp"),
                        StandardCharsets.ISO_8859_1));
            }
        } finally {
            p.destroy();
            if (p.waitFor(30, TimeUnit.SECONDS))
                exit = p.exitValue();
            else
                p.destroyForcibly();
        }
        Check.equal("asphost: exit status after SIGTERM", 0, exit);
        Check.that("both queues got the init data", overTcp.init() != 0 && overPipe.init() != 0);
        overTcp.closing();
        overPipe.closing();
        overTcp.close(enginePort);
        overPipe.close(0);
        Check.equal("failures over TCP", 0, overTcp.failures.get());
        Check.equal("failures over the pipe", 0, overPipe.failures.get());
        Check.done(test);
    }
}
