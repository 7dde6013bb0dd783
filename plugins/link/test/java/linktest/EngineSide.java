package linktest;

import com.orvo.servlet.engine.qvllistener.outofproc.NativeServerQueueImp;
import com.orvo.servlet.engine.qvllistener.outofproc.ServerQueueException;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/** The test's side of the engine library: its queues, its trace file and its helper programs. */
public final class EngineSide {
    public static final int TCP = 1;
    public static final int PIPE = 2;
    public static final int ALL_LEVELS = 15;

    public final NativeServerQueueImp imp = new NativeServerQueueImp();
    public final Path dir;
    public final String logBase;

    public EngineSide(String test) throws IOException {
        dir = Files.createTempDirectory("pyx-" + test + "-");
        logBase = dir.resolve("engine").toString();
        Runtime.getRuntime().addShutdownHook(new Thread(() -> remove(dir)));
    }

    /** In a directory that the caller owns and removes. */
    public EngineSide(Path dir) {
        this.dir = dir;
        logBase = dir.resolve("engine").toString();
    }

    /** Removes a directory and all it holds. */
    public static void remove(Path dir) {
        try (Stream<Path> all = Files.walk(dir)) {
            all.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException e) {
            // Gone already.
        }
    }

    public long create(String name, int transport) throws ServerQueueException {
        return imp.nativeCreateQueue(logBase, ALL_LEVELS, name, transport, 0);
    }

    /** Everything the library has traced so far. */
    public String trace() {
        try (Stream<Path> files = Files.list(dir)) {
            Path log = files.filter(p -> p.getFileName().toString().startsWith("engine.hva-oop"))
                           .findFirst()
                           .orElse(null);
            return log == null ? ""
                               : new String(Files.readAllBytes(log), StandardCharsets.ISO_8859_1);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** The port the last TCP queue got. */
    public int lastTcpPort() {
        Matcher m =
            Pattern.compile("open_inet_server_socket_listener: socket [0-9]+ port ([0-9]+)\n")
                .matcher(trace());
        int port = -1;
        while (m.find()) port = Integer.parseInt(m.group(1));
        return port;
    }

    /** A TCP select thread wakes only for a client: one connection ends its wait after a close. */
    public static void wakeTcp(int port) {
        try (Socket s = new Socket("127.0.0.1", port)) {
            s.getInputStream().read();
        } catch (IOException e) {
            // Closed already: nothing was waiting.
        }
    }

    public static String bin(String program) {
        return Path.of(System.getenv("PYX_TEST_BIN_DIR"), program).toString();
    }

    /** Runs the in-memory adapter; its output goes to ours. */
    public static Process adapter(String... args) throws IOException {
        String[] command = new String[args.length + 1];
        command[0] = bin("routeradapter");
        System.arraycopy(args, 0, command, 1, args.length);
        return new ProcessBuilder(command).inheritIO().start();
    }

    /** The message of the queue exception a call throws, or null. */
    public interface Call {
        void run() throws ServerQueueException;
    }

    public static String thrown(Call call) {
        try {
            call.run();
            return null;
        } catch (ServerQueueException e) {
            return e.getMessage();
        }
    }
}
