package apachetest;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.concurrent.TimeUnit;
import linktest.EngineSide;
import linktest.MiniEngine;

/** The servlet road with a real HTTP client, told in a few lines; stops all it started. */
public final class ApacheDemo {
    private ApacheDemo() {}

    static String head(Path file) throws Exception {
        String h = Files.readString(file, StandardCharsets.ISO_8859_1);
        return h.substring(0, h.indexOf("\r\n"));
    }

    public static void main(String[] args) throws Exception {
        EngineSide side = new EngineSide("apachedemo");
        ApacheRoadTest.Engines e = new ApacheRoadTest.Engines(side, "demo");
        Path dir = ApacheRoadTest.server(side.dir, "mod_orvo_enginelink", "orvo_app_server_module",
            "demotcp", e.tcpPort, "demopipe");
        Process apache = ApacheRoadTest.apache(dir);
        boolean ok = false;
        try {
            int port = ApacheRoadTest.startedPort(apache, dir);
            if (port <= 0) {
                System.out.println("apache did not start: see " + dir.resolve("logs"));
                return;
            }
            System.out.println("apache: mod_orvo_enginelink on 127.0.0.1:" + port
                + "; the router sends /tcp/ to queue demotcp (clone 1, TCP 127.0.0.1:" + e.tcpPort
                + ") and /pipe/ to queue demopipe (clone 1, pipe \\\\.\\pipe\\asdemopipe1)");
            String base = "http://127.0.0.1:" + port;
            Path h = dir.resolve("head.txt");
            byte[] page = ApacheRoadTest.curl(dir, "-D", h.toString(), base + "/tcp/hello?x=1");
            System.out.println("curl GET /tcp/hello?x=1 -> queue demotcp over TCP: " + head(h) + ", "
                + page.length + " bytes");
            byte[] sent = Files.readAllBytes(dir.resolve("post.bin"));
            byte[] echo = ApacheRoadTest.curl(dir, "-D", h.toString(), "--data-binary",
                "@" + dir.resolve("post.bin"), base + "/pipe/echo");
            boolean same = Arrays.equals(sent, echo);
            System.out.println("curl POST /pipe/echo -> queue demopipe over the pipe: " + head(h)
                + ", " + sent.length + " bytes sent, " + echo.length + " back"
                + (same ? ", byte for byte" : ", NOT the same bytes"));
            ok = page.length == ApacheRoadTest.HELLO.length && same;
        } finally {
            apache.destroy();
            if (!apache.waitFor(20, TimeUnit.SECONDS))
                apache.destroyForcibly();
            e.overTcp.closing();
            e.overPipe.closing();
            e.overTcp.close(e.tcpPort);
            e.overPipe.close(0);
        }
        System.out.println("servlet engine: " + (e.overTcp.requests.get() + e.overPipe.requests.get())
            + " requests served; apache and the engine stopped");
        System.exit(ok ? 0 : 1);
    }
}
