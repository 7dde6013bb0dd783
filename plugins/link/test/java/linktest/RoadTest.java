package linktest;

import java.nio.file.Path;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.TimeUnit;

/**
 * The out-of-process road end to end: the in-memory adapter and the test
 * router hand requests to the link client, which carries them over TCP and
 * over a pipe to this engine, whose servlet answers through the
 * request-connection natives.
 */
public final class RoadTest {
    private RoadTest() {}

    /** The bytes of an n-byte road body, as the adapter expects them. */
    public static byte[] roadBody(int n) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; ++i) b[i] = (byte) (((long) i * 131 + (i >> 9) * 7L + 1) & 0xFF);
        return b;
    }

    static final byte[] HELLO_BODY = roadBody(40000);
    static final Map<Integer, byte[]> BODIES = new ConcurrentHashMap<>();

    /** The servlet of the road: hello, echo and error. */
    public static void road(MiniEngine.Request r) {
        String uri = r.uri();
        String prefix = uri.substring(0, uri.indexOf('/', 1) + 1);
        String what = uri + ": ";
        if (uri.endsWith("/hello")) {
            Check.equal(what + "method", "GET", r.method());
            Check.equal(what + "protocol", "HTTP/1.1", r.conn.nativeGetProtocol(r.logger, r.stub));
            Check.equal(what + "scheme", "http", r.conn.nativeGetScheme(r.logger, r.stub));
            Check.equal(what + "server port", 8080, r.conn.nativeGetServerPort(r.logger, r.stub));
            Check.equal(
                what + "remote address", "127.0.0.1", r.conn.nativeGetRemoteAddr(r.logger, r.stub));
            Check.equal(
                what + "no remote user", null, r.conn.nativeGetRemoteUser(r.logger, r.stub));
            Check.equal(
                what + "content length", 0, r.conn.nativeGetContentLength(r.logger, r.stub));
            String query = r.conn.nativeGetQueryString(r.logger, r.stub);
            Check.equal(what + "query", "x=1&y=caf\u00E9", query);
            Check.equal(what + "host header", "localhost:8080", r.header("Host"));
            String cookie = r.conn.nativeGetCookieValue(r.logger, r.stub, "sessid");
            Check.equal(what + "cookie", "abc123", cookie);
            String name = r.header("X-Name");
            Check.equal(what + "a Latin-1 header", "Ren\u00E9e", name);
            int headers = r.conn.nativeGetNumHeaders(r.logger, r.stub);
            r.respond(200, "OK",
                new String[] {
                    "Set-Cookie",
                    "a=1; Path=/",
                    "Set-Cookie",
                    "b=2; Path=/",
                    "Content-Type",
                    "application/octet-stream",
                    "X-Seen",
                    r.method() + " " + uri + " " + query + " " + cookie + " " + name + " "
                        + headers,
                    "X-Name-Char",
                    String.valueOf(name == null ? -1 : (int) name.charAt(3)),
                },
                HELLO_BODY);
        } else if (uri.endsWith("/echo")) {
            byte[] body = r.body();
            Check.equal(what + "the whole body read",
                r.conn.nativeGetContentLength(r.logger, r.stub), body.length);
            r.respond(200, "OK", new String[] {"Content-Type", "application/octet-stream"}, body);
        } else if (uri.endsWith("/error")) {
            Check.equal(what + "send_error accepted", true,
                r.conn.nativeSendError(r.logger, r.stub, 404, "Not Found", "nothing at " + uri));
        } else if (uri.startsWith(prefix + "size/")) {
            int n = Integer.parseInt(uri.substring(uri.lastIndexOf('/') + 1));
            r.respond(200, "OK", new String[] {"Content-Type", "application/octet-stream"},
                BODIES.computeIfAbsent(n, RoadTest::roadBody));
        } else {
            r.conn.nativeSendError(r.logger, r.stub, 404, "Not Found", uri);
        }
    }

    public static void main(String[] args) throws Exception {
        EngineSide side = new EngineSide("road");
        long tcp = side.create("roadtcp", EngineSide.TCP);
        int port = side.lastTcpPort();
        long pipe = side.create("roadpipe1", EngineSide.PIPE);
        MiniEngine overTcp = new MiniEngine(side.imp, tcp, RoadTest::road, 32);
        MiniEngine overPipe = new MiniEngine(side.imp, pipe, RoadTest::road, 32);
        overTcp.start();
        overPipe.start();

        Path boot = new Bootstrap()
                        .queueTcp("roadtcp", port, "/tcp/")
                        .queuePipe("roadpipe", "/pipe/")
                        .write(side.dir);
        Process adapter = EngineSide.adapter(boot.toString(), "/tcp/", "/pipe/");
        boolean ended = adapter.waitFor(90, TimeUnit.SECONDS);
        if (!ended)
            adapter.destroyForcibly();
        Check.that("the adapter's requests all passed", ended && adapter.exitValue() == 0);
        Check.that("both queues got the init data", overTcp.init() != 0 && overPipe.init() != 0);
        // hello, three echoes, error and 16 x 4 concurrent echoes per queue.
        Check.equal("requests over TCP", 69, overTcp.requests.get());
        Check.equal("requests over the pipe", 69, overPipe.requests.get());
        // A close stops every queue of the process.
        overTcp.closing();
        overPipe.closing();
        overTcp.close(port);
        overPipe.close(0);
        Check.equal("failures over TCP", 0, overTcp.failures.get());
        Check.equal("failures over the pipe", 0, overPipe.failures.get());
        Check.done("RoadTest");
    }
}
