package linktest;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;

/**
 * The road as far as it is built: the servlet engine's side of `make demo`.
 * It serves a queue over TCP and one over a pipe; the demo's web server
 * (pyxdemo) sends requests through the router and the link client and tells
 * what came back.
 */
public final class RoadDemo {
    private RoadDemo() {}

    /** The demo's servlets: hello, echo, and nothing else. */
    static void servlet(MiniEngine.Request r) {
        String uri = r.uri();
        String query = r.conn.nativeGetQueryString(r.logger, r.stub);
        if (uri.endsWith("/hello")) {
            String text = "Hello from the servlet engine: " + r.method() + " " + uri
                + (query == null ? "" : "?" + query) + "\n";
            r.respond(200, "OK", new String[] {"Content-Type", "text/plain", "X-Servlet", "hello"},
                MiniEngine.Request.ascii(text));
        } else if (uri.endsWith("/echo")) {
            byte[] body = r.body();
            String text = "echo of " + body.length + " bytes: "
                + new String(body, StandardCharsets.ISO_8859_1) + "\n";
            r.respond(200, "OK", new String[] {"Content-Type", "text/plain", "X-Servlet", "echo"},
                MiniEngine.Request.ascii(text));
        } else {
            r.conn.nativeSendError(r.logger, r.stub, 404, "Not Found", "no servlet at " + uri);
        }
    }

    public static void main(String[] args) throws Exception {
        EngineSide side = new EngineSide("demo");
        long tcp = side.create("demotcp", EngineSide.TCP);
        int port = side.lastTcpPort();
        long pipe = side.create("demopipe1", EngineSide.PIPE);
        MiniEngine overTcp = new MiniEngine(side.imp, tcp, RoadDemo::servlet, 4);
        MiniEngine overPipe = new MiniEngine(side.imp, pipe, RoadDemo::servlet, 4);
        overTcp.start();
        overPipe.start();
        Path boot = new Bootstrap()
                        .queueTcp("demotcp", port, "/tcp/")
                        .queuePipe("demopipe", "/pipe/")
                        .write(side.dir);
        String overTcpRoute = "over TCP to 127.0.0.1 port " + port;
        String overPipeRoute = "over the pipe \\\\.\\pipe\\asdemopipe1";
        Process web = new ProcessBuilder(EngineSide.bin("pyxdemo"), boot.toString(),
            "GET", "/tcp/hello?who=demo", overTcpRoute,
            "POST", "/pipe/echo", overPipeRoute,
            "GET", "/pipe/missing", overPipeRoute)
                          .inheritIO()
                          .start();
        boolean ok = web.waitFor(60, TimeUnit.SECONDS) && web.exitValue() == 0;
        if (!ok)
            web.destroyForcibly();
        overTcp.closing();
        overPipe.closing();
        overTcp.close(port);
        overPipe.close(0);
        System.exit(ok ? 0 : 1);
    }
}
