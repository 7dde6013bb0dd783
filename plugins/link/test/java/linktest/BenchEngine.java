package linktest;

import com.orvo.servlet.engine.qvllistener.outofproc.NativeServerQueueImp;
import com.sun.net.httpserver.HttpServer;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.Executors;

/**
 * The Java side of the road's benchmark: a TCP and a pipe queue served by
 * the test engine, and beside them the JDK's own HTTP server returning the
 * same bytes for "/size/<n>". Prints "ready <link port> <HTTP port>" and
 * serves until its standard input closes.
 *
 * Usage: BenchEngine <pipe queue name>
 */
public final class BenchEngine {
    private static final Map<Integer, byte[]> BODIES = new ConcurrentHashMap<>();

    private BenchEngine() {}

    public static void main(String[] args) throws Exception {
        Path dir = Files.createTempDirectory("pyx-bench-");
        Runtime.getRuntime().addShutdownHook(new Thread(() -> EngineSide.remove(dir)));
        NativeServerQueueImp imp = new NativeServerQueueImp();
        int port;
        try (ServerSocket probe = new ServerSocket(0)) {
            port = probe.getLocalPort();
        }
        // No trace file: its lines would be the larger part of what is measured.
        long tcp = imp.nativeCreateQueue(dir.resolve("engine").toString(), 0, "benchtcp", 1, port);
        long pipe = imp.nativeCreateQueue(dir.resolve("engine").toString(), 0, args[0], 2, 0);
        MiniEngine overTcp = new MiniEngine(imp, tcp, RoadTest::road, 96);
        MiniEngine overPipe = new MiniEngine(imp, pipe, RoadTest::road, 96);
        overTcp.start();
        overPipe.start();

        HttpServer http = HttpServer.create(new InetSocketAddress("127.0.0.1", 0), 1024);
        http.createContext("/size/", exchange -> {
            String path = exchange.getRequestURI().getPath();
            int n = Integer.parseInt(path.substring(path.lastIndexOf('/') + 1));
            byte[] body = BODIES.computeIfAbsent(n, RoadTest::roadBody);
            exchange.getResponseHeaders().add("Content-Type", "application/octet-stream");
            exchange.sendResponseHeaders(200, n == 0 ? -1 : n);
            try (OutputStream out = exchange.getResponseBody()) {
                out.write(body);
            }
        });
        http.setExecutor(Executors.newFixedThreadPool(96));
        http.start();

        System.out.println("ready " + port + " " + http.getAddress().getPort());
        System.out.flush();
        while (System.in.read() >= 0) {
            // Serves until the benchmark closes our input.
        }
        http.stop(0);
        overTcp.closing();
        overPipe.closing();
        overTcp.close(port);
        overPipe.close(0);
        System.exit(0);
    }
}
