package kmtest;

import com.orvo.pyx.certdesk.basic.KMSystem;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Comparator;
import java.util.Objects;
import java.util.stream.Stream;

/** Checks of the Java drivers: named cases, a count of failures, one exit code. */
public final class Check {
    private static int failures = 0;
    private static Path tmp;

    private Check() {}

    /** Loads the bridge and initialises the key-management library once. */
    public static void load() {
        System.loadLibrary("pyxkeyjni");
        int rc = new KMSystem().c_PYXKMInit(false);
        eq("c_PYXKMInit", 0, rc);
    }

    public static synchronized void yes(String name, boolean condition) {
        if (!condition) {
            ++failures;
            System.out.println("FAILED: " + name);
        }
    }

    public static void eq(String name, Object expected, Object actual) {
        boolean same = expected instanceof byte[] && actual instanceof byte[]
                ? Arrays.equals((byte[]) expected, (byte[]) actual)
                : Objects.equals(expected, actual);
        if (!same)
            yes(name + ": expected <" + show(expected) + "> got <" + show(actual) + ">", false);
    }

    private static String show(Object o) {
        if (!(o instanceof byte[]))
            return String.valueOf(o);
        byte[] b = (byte[]) o;
        return b.length + " bytes " + java.util.HexFormat.of().formatHex(b, 0, Math.min(b.length, 16))
                + "...";
    }

    /** This run's own temporary directory, removed at the end. */
    public static synchronized Path tmp() throws IOException {
        if (tmp == null) {
            tmp = Files.createTempDirectory("kmtools-");
            Path dir = tmp;
            Runtime.getRuntime().addShutdownHook(new Thread(() -> remove(dir)));
        }
        return tmp;
    }

    public static String file(String name) throws IOException {
        return tmp().resolve(name).toString();
    }

    /** Runs a peer program; its standard output, or a failure when it does not exit 0. */
    public static byte[] run(byte[] input, String... command) throws IOException, InterruptedException {
        ProcessBuilder pb = new ProcessBuilder(command);
        pb.redirectError(ProcessBuilder.Redirect.INHERIT);
        Process p = pb.start();
        if (input != null)
            p.getOutputStream().write(input);
        p.getOutputStream().close();
        byte[] out = readAll(p.getInputStream());
        int rc = p.waitFor();
        if (rc != 0)
            throw new IOException(String.join(" ", command) + " exited " + rc);
        return out;
    }

    public static byte[] run(String... command) throws IOException, InterruptedException {
        return run(null, command);
    }

    public static int exitOf(String... command) throws IOException, InterruptedException {
        ProcessBuilder pb = new ProcessBuilder(command);
        pb.redirectErrorStream(true);
        Process p = pb.start();
        readAll(p.getInputStream());
        return p.waitFor();
    }

    public static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        in.transferTo(out);
        return out.toByteArray();
    }

    private static void remove(Path dir) {
        try (Stream<Path> walk = Files.walk(dir)) {
            walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException e) {
            System.out.println("cannot remove " + dir + ": " + e);
        }
    }

    public static void done() {
        if (failures > 0) {
            System.out.println(failures + " check(s) failed");
            System.exit(1);
        }
        System.out.println("all checks passed");
    }
}
