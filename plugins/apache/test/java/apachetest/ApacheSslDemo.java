package apachetest;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;

/** The servlet road over HTTPS with gnutls-cli, told in a few lines; stops all it started. */
public final class ApacheSslDemo {
    private ApacheSslDemo() {}

    public static void main(String[] args) throws Exception {
        ApacheSslRoadTest.Road road = new ApacheSslRoadTest.Road("apachessldemo");
        boolean ok = false;
        try {
            if (road.port <= 0) {
                System.out.println("apache with SSL did not start: see " + road.dir.resolve("logs"));
                return;
            }
            System.out.println("https: key database and stash file made with kdbmake; apache with"
                + " modsecure and mod_orvo_enginelink, SSL on 127.0.0.2:" + road.port);
            Path out = road.dir.resolve("gnutls.out");
            ProcessBuilder b = new ProcessBuilder("sh", "-c",
                "printf 'GET /tcp/hello HTTP/1.0\\r\\nHost: ssl.test\\r\\n\\r\\n' | gnutls-cli"
                    + " --insecure --priority"
                    + " 'NONE:+VERS-TLS1.0:+3DES-CBC:+SHA1:+RSA:+COMP-NULL:%COMPAT'"
                    + " -p " + road.port + " 127.0.0.2")
                                   .redirectErrorStream(true)
                                   .redirectOutput(out.toFile());
            b.environment().remove("LD_PRELOAD");
            Process p = b.start();
            boolean ended = p.waitFor(60, TimeUnit.SECONDS);
            if (!ended)
                p.destroyForcibly();
            String text = Files.readString(out, StandardCharsets.ISO_8859_1);
            String status = null, description = null, answer = null;
            for (String line : text.split("\r?\n")) {
                if (status == null && line.startsWith("HTTP/"))
                    status = line;
                if (description == null && line.startsWith("- Description: "))
                    description = line.substring("- Description: ".length());
                if (answer == null && line.startsWith("Hello from the servlet engine"))
                    answer = line;
            }
            System.out.println("gnutls-cli GET /tcp/hello over " + description + " (suite 0A): "
                + status);
            System.out.println("servlet answer: " + answer);
            ok = status != null && status.contains(" 200 ") && answer != null;
            if (!ok)
                System.out.println(text);
        } finally {
            road.stop();
        }
        System.out.println("servlet engine: " + road.engine.requests.get()
            + " request served; apache and the engine stopped");
        System.exit(ok ? 0 : 1);
    }
}
