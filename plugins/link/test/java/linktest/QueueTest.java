package linktest;

import static linktest.EngineSide.thrown;

import com.orvo.servlet.engine.qvllistener.nativeEntry.NativeServerConnection;
import com.orvo.servlet.engine.qvllistener.nativeEntry.NativeServerEntry;
import com.orvo.servlet.engine.qvllistener.outofproc.NativeServerQueueImp;
import com.orvo.servlet.engine.qvllistener.outofproc.ServerQueueException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/** The queue natives on a TCP queue and on a pipe queue, driven by hand-made clients. */
public final class QueueTest {
    private static EngineSide side;
    private static NativeServerQueueImp imp;

    private QueueTest() {}

    public static void main(String[] args) throws Exception {
        side = new EngineSide("queue");
        imp = side.imp;
        nullInputs();
        tcpQueue();
        pipeQueue();
        Check.done("QueueTest");
    }

    static final byte[] JUNK = {'J', 'U', 'N', 'K', 0x7F, 0x7F, 'x', 'y'};

    static void nullInputs() throws Exception {
        String[][] cases = {
            {"nativeGetInitMessage", thrown(() -> imp.nativeGetInitMessage(0)),
                "Error: nativeGetInitMessage NULL input  0"},
            {"nativeGetSeviceMessageId", thrown(() -> imp.nativeGetSeviceMessageId(0)),
                "Error: nativeGetSeviceMessageId NULL input  0"},
            {"nativeTranslateId2Message", thrown(() -> imp.nativeTranslateId2Message(0, 5)),
                "Error: nativeTranslateId2Message NULL input  0"},
            {"nativeGetMethod", thrown(() -> imp.nativeGetMethod(0, 0)),
                "Error: nativeGetMethod NULL input  0"},
            {"nativeGetUrl", thrown(() -> imp.nativeGetUrl(0, 0)),
                "Error: nativeGetUrl NULL input  0"},
            {"nativeGetVersion", thrown(() -> imp.nativeGetVersion(0, 0)),
                "Error: nativeGetVersion NULL input  0"},
            {"nativeIsRunServletMessage", thrown(() -> imp.nativeIsRunServletMessage(0, 0)),
                "Error: nativeIsRunServletMessage NULL input  0"},
            {"nativeGetRunServletPortion", thrown(() -> imp.nativeGetRunServletPortion(0, 0)),
                "Error: nativeGetRunServletPortion NULL input  0"},
            {"nativeClose", thrown(() -> imp.nativeClose(0)), "Error: nativeClose NULL input  0"},
            {"nativeCreateQueue without a name",
                thrown(() -> imp.nativeCreateQueue(side.logBase, 15, null, 1, 0)),
                "Error: create_server  3"},
        };
        for (String[] c : cases) Check.equal("NULL input: " + c[0], c[2], c[1]);
        Check.equal("select threads of no queue", 0, imp.nativeGetNumOfSelectThreads(0));
    }

    static void tcpQueue() throws Exception {
        long q = side.create("qtcp", EngineSide.TCP);
        int port = side.lastTcpPort();
        Check.that("a TCP queue and its port", q != 0 && port > 0);
        Check.equal("TCP select threads", 1, imp.nativeGetNumOfSelectThreads(q));
        initExchange(q,
            ()
                -> LinkWire.tcp(port, 1),
            new Bootstrap().queueTcp("qtcp", port, "/q/"), side.dir.resolve("tcp"));

        // An init message on a service connection: answered, and the request refused.
        try (LinkWire c = LinkWire.tcp(port, 1)) {
            c.text(9, LinkWire.initText("/x/bootstrap.properties")).flush();
            long id = imp.nativeGetSeviceMessageId(q);
            Check.equal("init on a service connection",
                "Error: nativeTranslateId2Message error response from server  2",
                thrown(() -> imp.nativeTranslateId2Message(q, id)));
            Check.equal("init on a service connection: the client's answer", 100, c.next().type);
            Check.that("init on a service connection: closed", c.closedByEngine());
        }
        Check.equal("translate of no connection", "Error: nativeTranslateId2Message NULL input  0",
            thrown(() -> imp.nativeTranslateId2Message(q, -1)));
        stubsWithoutEntries(q);
        inFlight(q, port);
        runServlet(q, port);

        // A close wakes the select thread and refuses clients from then on.
        CompletableFuture<String> waiter =
            CompletableFuture.supplyAsync(() -> thrown(() -> imp.nativeGetSeviceMessageId(q)));
        Thread.sleep(300);
        imp.nativeClose(q);
        Check.equal("the waiting select thread after the close",
            "Error: nativeGetSeviceMessageId error response from server  1",
            waiter.get(10, TimeUnit.SECONDS));
        boolean refused = false;
        try {
            LinkWire.tcp(port, 2).close();
        } catch (java.io.IOException e) {
            refused = true;
        }
        Check.that("a client after the close is refused", refused);
        Check.equal("a closed queue hands out nothing",
            "Error: nativeGetSeviceMessageId error response from server  1",
            thrown(() -> imp.nativeGetSeviceMessageId(q)));
    }

    interface Connect {
        LinkWire open() throws Exception;
    }

    /** Garbage first (answered 101), then the link client's own init request. */
    static void initExchange(long q, Connect connect, Bootstrap bootstrap, Path dir)
        throws Exception {
        CompletableFuture<Long> init = CompletableFuture.supplyAsync(() -> {
            try {
                return imp.nativeGetInitMessage(q);
            } catch (ServerQueueException e) {
                Check.fail("init: " + e.getMessage());
                return 0L;
            }
        });
        try (LinkWire junk = connect.open()) {
            junk.writeRaw(JUNK);
            Check.equal("garbage on the init connection is answered", 101, junk.next().type);
        }
        Thread.sleep(100);
        Check.that("the init waits on after garbage", !init.isDone());
        Files.createDirectories(dir);
        Path boot = bootstrap.write(dir);
        Process adapter = EngineSide.adapter("--init", boot.toString());
        Check.that("the link client's init request",
            adapter.waitFor(60, TimeUnit.SECONDS) && adapter.exitValue() == 0);
        long record = init.get(10, TimeUnit.SECONDS);
        Check.that("an init record", record != 0);
        NativeServerEntry entry = new NativeServerEntry();
        Check.equal("the init record's bootstrap file", boot.toString(),
            entry.nativeGetBootStrapFileName(record));
        Check.that("the init record's logger", entry.nativeGetLoggerPointer(record) != 0);
        Check.that("the refused init is logged",
            side.trace().contains("Faild to accept init connection\n"));
    }

    static void stubsWithoutEntries(long q) throws Exception {
        long bare = StubFixture.newBareStub();
        Check.equal("run-servlet flag of a stub without an entry",
            "Error: nativeIsRunServletMessage NULL input  0",
            thrown(() -> imp.nativeIsRunServletMessage(q, bare)));
        Check.equal("servlet data of a stub without an entry",
            "Error: nativeGetRunServletPortion NULL input  0",
            thrown(() -> imp.nativeGetRunServletPortion(q, bare)));
        Check.equal("method of a bare stub", null, imp.nativeGetMethod(q, bare));
        Check.equal("version of a bare stub", 1, imp.nativeGetVersion(q, bare));
        imp.nativeReleaseMessage(0, bare, 5);
        Check.that("a release without queue only logs",
            side.trace().contains("Error : nativeReleaseMessage no available native data 5\n"));
        StubFixture.freeBareStub(bare);
    }

    static int count(String text, String part) {
        int n = 0;
        for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) ++n;
        return n;
    }

    static final class Held {
        final LinkWire client;
        final long id;
        final long stub;

        Held(LinkWire client, long id, long stub) {
            this.client = client;
            this.id = id;
            this.stub = stub;
        }
    }

    static Held request(long q, int port, String uri) throws Exception {
        LinkWire c = LinkWire.tcp(port, 2);
        c.text(9, LinkWire.serviceText("GET", uri, "a=b", 0)).flush();
        long id = imp.nativeGetSeviceMessageId(q);
        long stub = imp.nativeTranslateId2Message(q, id);
        return new Held(c, id, stub);
    }

    static void release(long q, Held h, String what) throws Exception {
        imp.nativeReleaseMessage(q, h.stub, h.id);
        LinkWire.Item end = h.client.next();
        Check.equal(what + ": the end of the request", 102, end.type);
        Check.that(what + ": closed", h.client.closedByEngine());
        h.client.close();
    }

    // With 63 requests in progress the 64th entry lies outside the array.
    static void inFlight(long q, int port) throws Exception {
        String before = side.trace();
        List<Held> held = new ArrayList<>();
        for (int i = 0; i < 64; ++i) {
            Held h = request(q, port, "/q/r" + i);
            held.add(h);
            Check.equal("request " + i + ": method", "GET", imp.nativeGetMethod(q, h.stub));
            Check.equal("request " + i + ": URI", "/q/r" + i, imp.nativeGetUrl(q, h.stub));
            Check.equal("request " + i + ": version", 1, imp.nativeGetVersion(q, h.stub));
            Check.equal(
                "request " + i + ": run servlet", false, imp.nativeIsRunServletMessage(q, h.stub));
        }
        long[] array = new long[63];
        for (int i = 0; i < 63; ++i) array[i] = held.get(i).stub;
        Arrays.sort(array);
        long stride = array[1] - array[0];
        boolean even = stride > 0;
        for (int i = 1; i < 63; ++i) even &= array[i] - array[i - 1] == stride;
        Check.that("the first 63 stubs lie in one array", even);
        long last = held.get(63).stub;
        Check.that("the 64th stub lies outside the array", last < array[0] || last > array[62]);
        String added = side.trace().substring(before.length());
        Check.equal("one entry allocated outside the array", 1,
            count(added, "No reuseable entry, need to allocate new service data entry\n"));
        for (int i = 0; i < held.size(); ++i) release(q, held.get(i), "request " + i);

        Set<Long> inArray = new HashSet<>();
        for (long a : array) inArray.add(a);
        Held again = request(q, port, "/q/again");
        Check.that(
            "a later request takes an entry of the array again", inArray.contains(again.stub));
        release(q, again, "later request");
        // A second release of the same stub changes nothing.
        imp.nativeReleaseMessage(q, again.stub, again.id);
        Held one = request(q, port, "/q/one");
        Held two = request(q, port, "/q/two");
        Check.that("two requests in flight after a double release have entries of their own",
            one.stub != two.stub && inArray.contains(one.stub) && inArray.contains(two.stub));
        Check.equal("the first keeps its request", "/q/one", imp.nativeGetUrl(q, one.stub));
        release(q, one, "one");
        release(q, two, "two");
    }

    static void runServlet(long q, int port) throws Exception {
        try (LinkWire c = LinkWire.tcp(port, 3)) {
            c.text(9, LinkWire.serviceText("POST", "/q/run", "", 0))
                .text(9, "1|Hello|HelloServlet|/srv/code|2|1")
                .item(9, LinkWire.pairs("p1", "v1", "p2", "caf\u00E9"))
                .item(9, LinkWire.pairs("e1", "x1"))
                .flush();
            long id = imp.nativeGetSeviceMessageId(q);
            long stub = imp.nativeTranslateId2Message(q, id);
            Check.equal("a run-servlet request", true, imp.nativeIsRunServletMessage(q, stub));
            long sd = imp.nativeGetRunServletPortion(q, stub);
            NativeServerConnection conn = new NativeServerConnection();
            Check.equal("servlet name", "Hello", conn.nativeGetServletName(0, sd));
            Check.equal("servlet code", "HelloServlet", conn.nativeGetServletCode(0, sd));
            Check.equal("code base", "/srv/code", conn.nativeGetServletCodeBase(0, sd));
            String[] n = new String[2];
            String[] v = new String[2];
            Check.equal("init props", true, conn.nativeGetInitProps(0, sd, n, v));
            Check.equal("init prop names", new String[] {"p1", "p2"}, n);
            Check.equal("init prop values", new String[] {"v1", "caf\u00E9"}, v);
            Check.equal("extra params", 1, conn.nativeGetNumExtraParams(0, sd));
            imp.nativeReleaseMessage(q, stub, id);
            Check.equal("run servlet: the end", 102, c.next().type);
        }
    }

    static void pipeQueue() throws Exception {
        long q = side.create("qpipe1", EngineSide.PIPE);
        Check.equal("pipe select threads", 8, imp.nativeGetNumOfSelectThreads(q));
        initExchange(q,
            ()
                -> LinkWire.pipe("asqpipe1", 1),
            new Bootstrap().queuePipe("qpipe", "/p/"), side.dir.resolve("pipe"));

        // Eight select threads, each serving requests until the queue closes.
        AtomicInteger served = new AtomicInteger();
        List<CompletableFuture<String>> threads = new ArrayList<>();
        for (int t = 0; t < 8; ++t) {
            threads.add(CompletableFuture.supplyAsync(() -> {
                for (;;) {
                    try {
                        long id = imp.nativeGetSeviceMessageId(q);
                        long stub = imp.nativeTranslateId2Message(q, id);
                        Check.equal("pipe request URI", "/p/one", imp.nativeGetUrl(q, stub));
                        imp.nativeReleaseMessage(q, stub, id);
                        served.incrementAndGet();
                    } catch (ServerQueueException e) {
                        return e.getMessage();
                    }
                }
            }, java.util.concurrent.Executors.newSingleThreadExecutor()));
        }
        Thread.sleep(500);
        long start = System.nanoTime();
        Check.equal("a ninth pipe waiter",
            "Error: nativeGetSeviceMessageId error response from server  1",
            thrown(() -> imp.nativeGetSeviceMessageId(q)));
        Check.that("the ninth waiter returns at once", System.nanoTime() - start < 500_000_000L);
        for (int i = 0; i < 20; ++i) {
            try (LinkWire c = LinkWire.pipe("asqpipe1", 2)) {
                c.text(9, LinkWire.serviceText("GET", "/p/one", "", 0)).flush();
                Check.equal("pipe request " + i + ": the end", 102, c.next().type);
            }
        }
        // The client has its answer a moment before its select thread counts it.
        for (int i = 0; i < 200 && served.get() < 20; ++i) Thread.sleep(10);
        Check.equal("pipe requests served", 20, served.get());
        Thread.sleep(1200);

        imp.nativeClose(q);
        start = System.nanoTime();
        for (CompletableFuture<String> t : threads) {
            Check.equal("a pipe waiter after the close",
                "Error: nativeGetSeviceMessageId error response from server  1",
                t.get(10, TimeUnit.SECONDS));
        }
        Check.that(
            "the pipe waiters end within 3 seconds", System.nanoTime() - start < 3_000_000_000L);
        Check.that(
            "a closed pipe queue takes no client", !Files.exists(LinkWire.pipePath("asqpipe1")));
        Check.that("the wait times out and waits again",
            side.trace().contains("Do_domain_server_loop - Wait timed out.\n"));
    }
}
