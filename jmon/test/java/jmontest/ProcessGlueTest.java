package jmontest;

import com.orvo.vko.sm.util.process.Win32ProcessGlue;
import com.orvo.vko.sm.util.process.exception.ProcessOpException;
import com.orvo.vko.sm.util.process.exception.ProcessStillActiveException;
import com.orvo.vko.sm.util.process.exception.WaitForSelfTerminationException;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** The natives of Win32ProcessGlue on a real JVM. */
public final class ProcessGlueTest {
    private static final List<String> failures = new ArrayList<>();

    interface Body {
        void run() throws Exception;
    }

    static void check(String name, boolean ok, String detail) {
        if (!ok)
            failures.add(name + ": " + detail);
    }

    static void test(String name, Body body) {
        try {
            body.run();
        } catch (Throwable t) {
            failures.add(name + ": " + t);
        }
    }

    static byte[] cmd(String s) {
        return s.getBytes(StandardCharsets.ISO_8859_1);
    }

    static <T extends Throwable> T expect(Class<T> type, Body body) throws Exception {
        try {
            body.run();
        } catch (Throwable t) {
            if (type.isInstance(t))
                return type.cast(t);
            throw new AssertionError("expected " + type.getSimpleName() + ", got " + t);
        }
        throw new AssertionError("expected " + type.getSimpleName() + ", nothing thrown");
    }

    public static void main(String[] args) throws Exception {
        Path dir = Files.createTempDirectory("jmon");
        String folder = dir.toString();

        test("exit code and output", () -> {
            int h = Win32ProcessGlue.create(cmd("sh -c \"echo hi; exit 7\""), null, folder, 20,
                                            new String[] {"nul", "out.log", null});
            Win32ProcessGlue.waitForTermination(h);
            int code = Win32ProcessGlue.getExitCode(h);
            check("exit code", code == 7, "" + code);
            String out = Files.readString(dir.resolve("out.log"));
            check("output", out.equals("hi\n"), out);
            Win32ProcessGlue.done(h);
        });

        test("a null element ends the list", () -> {
            int h = Win32ProcessGlue.create(cmd("sh -c \"echo x\""), null, folder, 20,
                                            new String[] {null, "cut.log", null});
            Win32ProcessGlue.waitForTermination(h);
            check("cut list", !Files.exists(dir.resolve("cut.log")), "cut.log was made");
            Win32ProcessGlue.done(h);
        });

        test("running, timeout, stop", () -> {
            int h = Win32ProcessGlue.create(cmd("sleep 30"), new String[] {"A=1", null, "B=2"}, null, 20, null);
            ProcessStillActiveException e = expect(ProcessStillActiveException.class,
                () -> Win32ProcessGlue.getExitCode(h));
            check("active text", "Attempt to get exitcode of active process. ".equals(e.getMessage()),
                  e.getMessage());
            check("active code", Win32ProcessGlue.getLastError(h) == 259, "" + Win32ProcessGlue.getLastError(h));
            check("ping", Win32ProcessGlue.ping(h), "not alive");
            expect(ProcessStillActiveException.class, () -> Win32ProcessGlue.waitForTerminationWithTimeout(h, 0));
            check("timeout error", Win32ProcessGlue.getLastError(h) == 258, "" + Win32ProcessGlue.getLastError(h));
            check("stop", Win32ProcessGlue.stop(h) == 0, "failed");
            Win32ProcessGlue.waitForTermination(h);
            int code = Win32ProcessGlue.getExitCode(h);
            check("stopped code", code == 3, "" + code);
            check("stop ended", Win32ProcessGlue.stop(h) == 0, "failed");
            check("ping ended", !Win32ProcessGlue.ping(h), "alive");
            String pid = Win32ProcessGlue.id(h);
            Win32ProcessGlue.done(h);
            for (int i = 0; i < 500 && new File("/proc/" + pid).exists(); ++i)
                Thread.sleep(10);
            check("no zombie", !new File("/proc/" + pid).exists(), pid);
        });

        test("self", () -> {
            int h = Win32ProcessGlue.createSelf();
            check("self id", Win32ProcessGlue.id(h).equals(Long.toString(ProcessHandle.current().pid())),
                  Win32ProcessGlue.id(h));
            expect(WaitForSelfTerminationException.class, () -> Win32ProcessGlue.waitForTermination(h));
            expect(WaitForSelfTerminationException.class,
                   () -> Win32ProcessGlue.waitForTerminationWithTimeout(h, 1));
            check("self alive", Win32ProcessGlue.ping(h), "not alive");
            Win32ProcessGlue.done(h);
        });

        test("recreate", () -> {
            int h = Win32ProcessGlue.create(cmd("sleep 30"), null, null, 20, null);
            int again = Win32ProcessGlue.recreate(Win32ProcessGlue.id(h));
            check("recreated id", Win32ProcessGlue.id(again).equals(Win32ProcessGlue.id(h)), "");
            check("recreated ping", Win32ProcessGlue.ping(again), "not alive");
            Win32ProcessGlue.stop(again);
            Win32ProcessGlue.waitForTermination(h);
            check("recreated ended", !Win32ProcessGlue.ping(again), "alive");
            ProcessOpException e = expect(ProcessOpException.class, () -> Win32ProcessGlue.getExitCode(again));
            check("not our child", "Error getting exitcode. ".equals(e.getMessage()), e.getMessage());
            Win32ProcessGlue.done(again);
            Win32ProcessGlue.done(h);
            ProcessOpException none = expect(ProcessOpException.class,
                () -> Win32ProcessGlue.recreate("2147483000"));
            check("recreate missing", none.getMessage().startsWith("Error recreating process. 002: "),
                  none.getMessage());
        });

        test("missing program", () -> {
            ProcessOpException e = expect(ProcessOpException.class,
                () -> Win32ProcessGlue.create(cmd("no-such-program-here"), null, null, 20, null));
            check("missing text",
                  e.getMessage().equals("The system cannot find the file specified.\r\n002: No such file or directory"),
                  e.getMessage());
        });

        test("thread dump", () -> {
            String java = System.getProperty("java.home") + "/bin/java";
            String line = "\"" + java + "\" -cp \"" + System.getProperty("java.class.path")
                + "\" -Djava.library.path=\"" + System.getProperty("java.library.path") + "\" jmontest.DumpChild";
            int h = Win32ProcessGlue.create(cmd(line), null, folder, 20, new String[] {"nul", "!dump.txt", "DUMP.txt"});
            Win32ProcessGlue.waitForTermination(h);
            String out = Files.readString(dir.resolve("dump.txt"));
            check("dump", out.contains("Full thread dump"), out);
            Win32ProcessGlue.done(h);
        });

        for (File f : dir.toFile().listFiles())
            f.delete();
        Files.delete(dir);
        if (!failures.isEmpty()) {
            for (String f : failures)
                System.err.println("FAILED " + f);
            System.exit(1);
        }
        System.out.println("ok");
    }
}
