import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.Properties;

/**
 * Writes a properties file with the JDK's own Properties.store(), and beside
 * it the pairs it holds, as hex of their narrow text (one byte per character
 * up to U+00FF, UTF-8 above), one "key value" line each.
 *
 * Usage: PropsStore <properties file> <expected file>
 */
public final class PropsStore {
    private static final String[][] PAIRS = {
        {"qvl.srvgrp.q1.type", "FASTLINK"},
        {"host:port", "a:b"},
        {"a=b", "c=d=e"},
        {"bang!key", "!wow!"},
        {"caf\u00E9", "cr\u00E8me br\u00FBl\u00E9e \u00E9"},
        {"key with blanks", "  two leading blanks"},
        {"windows.path", "C:\\lib\\x\\"},
        {"tab\tkey", "line\nbreak\rform\ffeed"},
        {"euro", "\u20AC 5"},
        {"smile", "\uD83D\uDE00"},
        {"control", "\u0001x\u007F"},
        {"trailing\\", "backslash key"},
        {"sp", " "},
    };

    private PropsStore() {}

    public static void main(String[] args) throws IOException {
        Properties props = new Properties();
        for (String[] pair : PAIRS) props.setProperty(pair[0], pair[1]);
        try (OutputStream out = new FileOutputStream(args[0])) {
            props.store(out, "written by the JDK");
        }
        try (PrintStream expected =
                new PrintStream(new FileOutputStream(args[1]), true, StandardCharsets.US_ASCII)) {
            for (String[] pair : PAIRS) {
                expected.println(hex(narrow(pair[0])) + " " + hex(narrow(pair[1])));
            }
        }
    }

    private static byte[] narrow(String s) {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        s.codePoints().forEach(cp -> {
            if (cp <= 0xFF) {
                out.write(cp);
            } else {
                byte[] utf8 = new String(Character.toChars(cp)).getBytes(StandardCharsets.UTF_8);
                out.write(utf8, 0, utf8.length);
            }
        });
        return out.toByteArray();
    }

    private static String hex(byte[] bytes) {
        StringBuilder sb = new StringBuilder();
        for (byte b : bytes) sb.append(String.format("%02x", b & 0xFF));
        return sb.toString();
    }
}
