package linktest;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;

/** Assertions of the Java tests: every failure is kept with its case name; done() ends the run. */
public final class Check {
    private static final List<String> failures = new ArrayList<>();
    private static int checks;

    private Check() {}

    public static synchronized void equal(String name, Object expected, Object actual) {
        ++checks;
        if (!Objects.deepEquals(expected, actual))
            failures.add(
                name + ": expected <" + show(expected) + "> but was <" + show(actual) + ">");
    }

    public static synchronized void that(String name, boolean condition) {
        ++checks;
        if (!condition)
            failures.add(name);
    }

    public static synchronized void fail(String name) {
        ++checks;
        failures.add(name);
    }

    /** Ends the test: the failures and exit status 1, or a summary and 0. */
    public static void done(String test) {
        synchronized (Check.class) {
            for (String f : failures) System.out.println("FAILED " + f);
            System.out.println(test + ": " + checks + " checks, " + failures.size() + " failed");
        }
        System.exit(failures.isEmpty() ? 0 : 1);
    }

    public static byte[] latin1(String s) {
        return s == null ? null : s.getBytes(StandardCharsets.ISO_8859_1);
    }

    public static String text(byte[] bytes) {
        return bytes == null ? null : new String(bytes, StandardCharsets.ISO_8859_1);
    }

    private static String show(Object o) {
        if (o instanceof byte[]) {
            StringBuilder b = new StringBuilder();
            for (byte x : (byte[]) o) b.append(String.format("%02X ", x & 0xFF));
            return b.toString().trim();
        }
        if (o instanceof Object[])
            return java.util.Arrays.deepToString((Object[]) o);
        if (o instanceof String) {
            StringBuilder b = new StringBuilder();
            for (char c : ((String) o).toCharArray()) {
                if (c < 0x20 || c > 0x7E)
                    b.append(String.format("\\u%04X", (int) c));
                else
                    b.append(c);
            }
            return b.toString();
        }
        return String.valueOf(o);
    }
}
