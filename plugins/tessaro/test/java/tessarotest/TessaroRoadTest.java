package tessarotest;

import hostroad.HostRoad;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/** The servlet road through txhost and tessaroplug. */
public final class TessaroRoadTest {
    private TessaroRoadTest() {}

    public static void main(String[] args) throws Exception {
        HostRoad.run("TessaroRoadTest", "txhost", new HostRoad.Host() {
            @Override
            public void configure(Path dir, Path boot, String bin) throws IOException {
                // The filter finds its bootstrap file through the product's registry key.
                Path key = Path.of(System.getenv("PYX_PLATFORM_REGISTRY_ROOT"),
                    "HKEY_LOCAL_MACHINE", "SOFTWARE", "ORVO", "Halvane Application Server", "3.5");
                Files.createDirectories(key);
                Files.writeString(key.resolve("bootstrap.properties.string"), boot.toString(),
                    StandardCharsets.ISO_8859_1);
                Files.write(dir.resolve("conf/host.conf"),
                    Arrays.asList("Listen 127.0.0.1:0", "ServerName localhost",
                        "DocumentRoot " + dir.resolve("htdocs"),
                        "Filter " + bin + "/libtessaroplug.so", "ServerVersion 4"),
                    StandardCharsets.ISO_8859_1);
            }

            @Override
            public byte[] credential() {
                return HostRoad.binaryCredential();
            }

            @Override
            public String identity(int length) {
                return "alice Basic " + length + " 1";
            }
        });
    }
}
