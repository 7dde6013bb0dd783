package linktest;

import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;

/**
 * Silent peers on the engine side, over TCP and a pipe: a connection that
 * does not send its init or its request head within the link's bound is
 * closed, so that it holds neither the init of the queue nor a worker.
 */
public final class StallTest {
    private StallTest() {}

    /** The bound the test runs with (PYX_PLATFORM_LINK_IDLE_MS), and what load may add to it. */
    static final long BOUND_MS = Long.parseLong(System.getenv("PYX_PLATFORM_LINK_IDLE_MS"));
    static final long MARGIN_MS = 30000;
    static final int WORKERS = 8;
    static final int SILENT = 16;

    interface Opener {
        LinkWire open(int kind) throws IOException;
    }

    interface Io<T> {
        T run() throws IOException;
    }

    /** What the call answers within ms, or null when it did not answer in time or failed. */
    static <T> T within(Io<T> call, long ms) {
        CompletableFuture<T> f = CompletableFuture.supplyAsync(() -> {
            try {
                return call.run();
            } catch (IOException e) {
                return null;
            }
        });
        try {
            return f.get(ms, TimeUnit.MILLISECONDS);
        } catch (Exception e) {
            return null;
        }
    }

    static void hello(MiniEngine.Request r) {
        r.respond(200, "OK", new String[] {"X-Stall", "none"}, MiniEngine.Request.ascii("hello"));
    }

    static LinkWire silent(Opener opener) throws IOException {
        LinkWire w = opener.open(2);
        w.writeRaw(new byte[] {0, 2});  // the first two bytes of a packet header, then nothing
        return w;
    }

    static void stalled(String what, EngineSide side, long q, int port, Opener opener)
        throws Exception {
        // The init: a silent connection first, then a client that sends its init.
        LinkWire silentInit = silent(opener);
        MiniEngine engine = new MiniEngine(side.imp, q, StallTest::hello, WORKERS);
        engine.start();
        Thread.sleep(200);
        try (LinkWire good = opener.open(1)) {
            good.text(9, LinkWire.initText("/stall/bootstrap.properties")).flush();
            LinkWire.Item answer = within(good::next, BOUND_MS + MARGIN_MS);
            Check.that(what + ": the init answered past a silent init connection",
                answer != null && answer.type == 100);
        }
        Check.equal(what + ": the silent init connection refused and closed", Boolean.TRUE,
            within(() -> {
                LinkWire.Item refusal = silentInit.nextOrNull();
                return (refusal == null || refusal.type == 101) && silentInit.closedByEngine();
            }, MARGIN_MS));
        silentInit.close();

        // Twice as many silent connections as workers, then a request.
        List<LinkWire> silent = new ArrayList<>();
        for (int i = 0; i < SILENT; ++i) silent.add(silent(opener));
        Thread.sleep(200);
        try (LinkWire good = opener.open(2)) {
            good.text(9, LinkWire.serviceText("GET", "/stall/hello", "", 0)).flush();
            LinkWire.Item head = within(good::next, BOUND_MS + MARGIN_MS);
            Check.that(what + ": a request answered past " + SILENT + " silent connections",
                head != null && head.type == 4);
        }
        int closed = 0;
        for (LinkWire w : silent) {
            if (Boolean.TRUE.equals(within(w::closedByEngine, MARGIN_MS)))
                ++closed;
            w.close();
        }
        Check.equal(what + ": silent connections closed by the engine", SILENT, closed);
        Check.that(what + ": the engine traced them",
            side.trace().contains("- nothing within " + BOUND_MS + " ms, len "));

        engine.closing();
        engine.close(port);
        Check.equal(what + ": requests served", 1, engine.requests.get());
    }

    public static void main(String[] args) throws Exception {
        EngineSide side = new EngineSide("stall");
        long tcp = side.create("stalltcp", EngineSide.TCP);
        int port = side.lastTcpPort();
        stalled("TCP", side, tcp, port, kind -> LinkWire.tcp(port, kind));
        long pipe = side.create("stallpipe", EngineSide.PIPE);
        stalled("pipe", side, pipe, 0, kind -> LinkWire.pipe("asstallpipe", kind));
        Check.done("StallTest");
    }
}
