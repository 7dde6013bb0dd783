package linktest;

import com.orvo.servlet.engine.qvllistener.nativeEntry.NativeServerConnection;
import com.orvo.servlet.engine.qvllistener.nativeEntry.NativeServerEntry;
import com.orvo.servlet.engine.qvllistener.outofproc.NativeServerQueueImp;
import com.orvo.servlet.engine.qvllistener.outofproc.ServerQueueException;
import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The smallest servlet engine over one queue: it takes the init data, then
 * runs as many select threads as the library asks for; each hands every
 * connection to a worker, which reads the request and runs the servlet.
 */
public final class MiniEngine {
    /** A servlet of the tests. */
    public interface Servlet {
        void service(Request request) throws Exception;
    }

    /** One request, through the request-connection natives. */
    public static final class Request {
        public final NativeServerConnection conn;
        public final long logger;
        public final long stub;

        public Request(NativeServerConnection conn, long logger, long stub) {
            this.conn = conn;
            this.logger = logger;
            this.stub = stub;
        }

        public String method() { return conn.nativeGetMethod(logger, stub); }

        public String uri() { return conn.nativeGetRequestURI(logger, stub); }

        public String header(String name) {
            int n = conn.nativeGetNumHeaders(logger, stub);
            String[] names = new String[n];
            String[] values = new String[n];
            conn.nativeGetHeaders(logger, stub, names, values);
            for (int i = 0; i < n; ++i)
                if (name.equalsIgnoreCase(names[i]))
                    return values[i];
            return null;
        }

        /** The whole body, as the content length announces it. */
        public byte[] body() {
            int length = conn.nativeGetContentLength(logger, stub);
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buffer = new byte[8192];
            while (out.size() < length) {
                int n = conn.nativeRead(
                    logger, stub, buffer, 0, Math.min(buffer.length, length - out.size()));
                if (n <= 0)
                    break;
                out.write(buffer, 0, n);
            }
            return out.toByteArray();
        }

        public void respond(int status, String reason, String[] headers, byte[] body) {
            String[] names = new String[headers.length / 2];
            String[] values = new String[headers.length / 2];
            for (int i = 0; i < names.length; ++i) {
                names[i] = headers[2 * i];
                values[i] = headers[2 * i + 1];
            }
            conn.nativePrepareForWrite(logger, stub, status, reason, names, values, names.length);
            if (body.length > 0
                && conn.nativeWrite(logger, stub, body, 0, body.length) != body.length)
                throw new IllegalStateException("the body did not go out");
        }

        public static byte[] ascii(String s) { return s.getBytes(StandardCharsets.US_ASCII); }
    }

    private final NativeServerQueueImp imp;
    private final long queue;
    private final Servlet servlet;
    private final ExecutorService workers;
    private final List<Thread> selects = new ArrayList<>();
    private final AtomicBoolean closing = new AtomicBoolean();
    public final AtomicInteger requests = new AtomicInteger();
    public final AtomicInteger failures = new AtomicInteger();
    private volatile long logger;
    private volatile long init;

    public MiniEngine(NativeServerQueueImp imp, long queue, Servlet servlet, int workers) {
        this.imp = imp;
        this.queue = queue;
        this.servlet = servlet;
        this.workers = Executors.newFixedThreadPool(workers);
    }

    public long init() { return init; }

    /** Takes the init data, then starts the select threads; runs on a thread of its own. */
    public Thread start() {
        Thread t = new Thread(() -> {
            try {
                init = imp.nativeGetInitMessage(queue);
                logger = new NativeServerEntry().nativeGetLoggerPointer(init);
            } catch (ServerQueueException e) {
                if (!closing.get())
                    failures.incrementAndGet();
                return;
            }
            int n = imp.nativeGetNumOfSelectThreads(queue);
            for (int i = 0; i < n; ++i) {
                Thread s = new Thread(this::selectLoop, "select-" + i);
                s.setDaemon(true);
                synchronized (selects) {
                    selects.add(s);
                }
                s.start();
            }
        }, "init");
        t.setDaemon(true);
        t.start();
        return t;
    }

    private void selectLoop() {
        for (;;) {
            long id;
            try {
                id = imp.nativeGetSeviceMessageId(queue);
            } catch (ServerQueueException e) {
                if (!closing.get())
                    failures.incrementAndGet();
                return;
            }
            workers.execute(() -> serve(id));
        }
    }

    private void serve(long id) {
        long stub;
        try {
            stub = imp.nativeTranslateId2Message(queue, id);
        } catch (ServerQueueException e) {
            // The library has closed the connection already.
            failures.incrementAndGet();
            return;
        }
        try {
            servlet.service(new Request(new NativeServerConnection(), logger, stub));
            requests.incrementAndGet();
        } catch (Exception | AssertionError e) {
            failures.incrementAndGet();
            Check.fail("servlet: " + e);
        } finally {
            try {
                imp.nativeReleaseMessage(queue, stub, id);
            } catch (ServerQueueException e) {
                failures.incrementAndGet();
            }
        }
    }

    /** From now on the select threads end without counting it as a failure. */
    public void closing() { closing.set(true); }

    /** Closes the queue; a TCP queue's select thread is woken by one connection to its port. */
    public void close(int tcpPort) throws Exception {
        closing.set(true);
        imp.nativeClose(queue);
        if (tcpPort > 0)
            EngineSide.wakeTcp(tcpPort);
        List<Thread> all;
        synchronized (selects) {
            all = new ArrayList<>(selects);
        }
        for (Thread s : all) s.join(5000);
        workers.shutdown();
        workers.awaitTermination(10, TimeUnit.SECONDS);
    }
}
