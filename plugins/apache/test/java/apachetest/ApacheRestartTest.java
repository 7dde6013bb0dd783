package apachetest;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.net.HttpURLConnection;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import linktest.Check;
import linktest.EngineSide;

/**
 * The servlet engine killed and started again under a steady stream of
 * requests over TCP and over the pipe: once the new engine takes connections,
 * every request is served again, with no restart of apache.
 */
public final class ApacheRestartTest {
    private ApacheRestartTest() {}

    /** A request stream each: one clone over TCP, one over the pipe. */
    static final String[] STREAMS = {"/tcp/small", "/pipe/small"};

    /** One request of the stream: when it began and what it got. */
    record Outcome(long startedMs, long ms, String path, int status) {}

    static Process engine(int port, Path dir) throws Exception {
        ProcessBuilder b = new ProcessBuilder(
            Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-cp",
            System.getProperty("java.class.path"),
            "-Djava.library.path=" + System.getProperty("java.library.path"),
            "apachetest.EngineProcess", "rstcp", String.valueOf(port), "rspipe1", dir.toString())
                               .redirectError(ProcessBuilder.Redirect.INHERIT);
        return b.start();
    }

    /** The port the engine reports once it is ready, or -1. */
    static int ready(Process p) throws Exception {
        BufferedReader in =
            new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8));
        String line = in.readLine();
        return line != null && line.startsWith("ready ") ? Integer.parseInt(line.substring(6))
                                                         : -1;
    }

    static int get(String url) {
        try {
            HttpURLConnection c = (HttpURLConnection) new URL(url).openConnection();
            c.setConnectTimeout(10000);
            c.setReadTimeout(30000);
            int status = c.getResponseCode();
            (status < 400 ? c.getInputStream() : c.getErrorStream()).readAllBytes();
            c.disconnect();
            return status;
        } catch (Exception e) {
            return -1;
        }
    }

    public static void main(String[] args) throws Exception {
        EngineSide side = new EngineSide("apacherestart");
        Process first = engine(0, side.dir.resolve("first"));
        int enginePort = ready(first);
        Check.that("the first engine is ready", enginePort > 0);
        Path dir = ApacheRoadTest.server(side.dir, "mod_orvo_enginelink", "orvo_app_server_module",
            "rstcp", enginePort, "rspipe");
        Process apache = ApacheRoadTest.apache(dir);
        Process second = null;
        try {
            int port = ApacheRoadTest.startedPort(apache, dir);
            Check.that("apache serves", port > 0);
            if (port <= 0)
                return;
            List<Outcome> outcomes = new ArrayList<>();
            AtomicBoolean stop = new AtomicBoolean();
            List<Thread> streams = new ArrayList<>();
            for (String path : STREAMS) {
                Thread t = new Thread(() -> {
                    while (!stop.get()) {
                        long at = System.currentTimeMillis();
                        int status = get("http://127.0.0.1:" + port + path);
                        long took = System.currentTimeMillis() - at;
                        synchronized (outcomes) {
                            outcomes.add(new Outcome(at, took, path, status));
                        }
                    }
                });
                t.start();
                streams.add(t);
            }
            Thread.sleep(1000);
            first.destroyForcibly();
            first.waitFor(20, TimeUnit.SECONDS);
            Thread.sleep(1500);
            second = engine(enginePort, side.dir.resolve("second"));
            Check.equal("the second engine takes the same port", enginePort, ready(second));
            long back = System.currentTimeMillis();
            Thread.sleep(5000);
            stop.set(true);
            for (Thread t : streams) t.join(60000);
            for (String path : STREAMS) {
                int before = 0, after = 0, failedAfter = 0;
                for (Outcome o : outcomes) {
                    if (!o.path().equals(path))
                        continue;
                    if (o.startedMs() < back - 1500 && o.status() == 200)
                        ++before;
                    if (o.startedMs() >= back + 2000) {
                        ++after;
                        if (o.status() != 200)
                            ++failedAfter;
                    }
                }
                if (after == 0 || failedAfter > 0) {
                    for (Outcome o : outcomes)
                        if (o.path().equals(path) && (o.status() != 200 || o.ms() > 2000))
                            System.err.println(path + " at " + (o.startedMs() - back) + " ms: "
                                + o.status() + " after " + o.ms() + " ms");
                    System.err.println(Files.readString(dir.resolve("logs/error_log")));
                }
                Check.that(path + ": served before the kill", before > 0);
                Check.that(path + ": requests from 2 s after the return", after > 0);
                Check.equal(path + ": failed from 2 s after the return", 0, failedAfter);
            }
        } finally {
            apache.destroy();
            if (!apache.waitFor(20, TimeUnit.SECONDS))
                apache.destroyForcibly();
            first.destroyForcibly();
            if (second != null)
                second.destroyForcibly();
        }
        Check.done("ApacheRestartTest");
    }
}
