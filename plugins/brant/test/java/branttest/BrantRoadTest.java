package branttest;

import hostroad.HostRoad;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/** The servlet road through branthost and brantplug. */
public final class BrantRoadTest {
    private BrantRoadTest() {}

    public static void main(String[] args) throws Exception {
        HostRoad.run("BrantRoadTest", "branthost", new HostRoad.Host() {
            @Override
            public void configure(Path dir, Path boot, String bin) throws IOException {
                Files.write(dir.resolve("conf/host.conf"),
                    Arrays.asList("Listen 127.0.0.1:0", "ServerName localhost",
                        "DocumentRoot " + dir.resolve("htdocs"),
                        "Library " + bin + "/libbrantplug.so", "InitString " + boot,
                        "ErrorLog " + dir.resolve("logs/errors.log"),
                        "TraceLog " + dir.resolve("logs/brant-trace.log")),
                    StandardCharsets.ISO_8859_1);
            }

            @Override
            public byte[] credential() {
                return HostRoad.binaryCredential();
            }

            // The user of the service stub is the server's REMOTE_USER.
            @Override
            public String identity(int length) {
                return "user Basic " + length + " 1";
            }
        });
    }
}
