import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import linktest.EngineSide;
import linktest.MiniEngine;

/**
 * A small servlet engine on one link queue over TCP. It writes the port it
 * listens on to <run directory>/engine.port and serves /servlet/hello until
 * it is stopped.
 *
 * java -cp build/dev/java/apache/classes -Djava.library.path=build/dev/bin \
 *     demo/https/ServletEngine.java <run directory>
 */
public final class ServletEngine {
    private ServletEngine() {}

    static void servlet(MiniEngine.Request r) {
        String text = "Hello from the servlet engine: " + r.method() + " " + r.uri() + " over "
            + r.conn.nativeGetScheme(r.logger, r.stub) + "\n";
        r.respond(200, "OK", new String[] {"Content-Type", "text/plain"},
            text.getBytes(StandardCharsets.ISO_8859_1));
    }

    public static void main(String[] args) throws Exception {
        Path run = Path.of(args[0]);
        EngineSide side = new EngineSide("servletengine");
        long queue = side.create("demotcp", EngineSide.TCP);
        int port = side.lastTcpPort();
        MiniEngine engine = new MiniEngine(side.imp, queue, ServletEngine::servlet, 8);
        engine.start();
        Path file = run.resolve("engine.port");
        Files.writeString(run.resolve("engine.port.new"), port + "\n");
        Files.move(run.resolve("engine.port.new"), file);
        System.out.println("servlet engine: queue demotcp on 127.0.0.1:" + port);
        Thread.currentThread().join();
    }
}
