package iistest;

import hostroad.HostRoad;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/** The servlet road through isapihost and isapiplug. */
public final class IsapiRoadTest {
    private IsapiRoadTest() {}

    static Path key(String... names) throws IOException {
        Path key = Path.of(System.getenv("PYX_PLATFORM_REGISTRY_ROOT"), "HKEY_LOCAL_MACHINE");
        for (String n : names) key = key.resolve(n);
        return Files.createDirectories(key);
    }

    public static void main(String[] args) throws Exception {
        HostRoad.run("IsapiRoadTest", "isapihost", new HostRoad.Host() {
            @Override
            public void configure(Path dir, Path boot, String bin) throws IOException {
                // The product's key names the bootstrap file and the extension's URL; an
                // IIS 3 describes itself through its (here empty) registry maps.
                Path product = key("SOFTWARE", "ORVO", "Halvane Application Server", "3.5");
                Files.writeString(product.resolve("bootstrap.properties.string"), boot.toString(),
                    StandardCharsets.ISO_8859_1);
                Files.writeString(product.resolve("iisextensionloc.string"),
                    "/scripts/isapiplug.dll", StandardCharsets.ISO_8859_1);
                key("SYSTEM", "CurrentControlSet", "Services", "W3SVC", "Parameters",
                    "Virtual Roots");
                key("SYSTEM", "CurrentControlSet", "Services", "InetInfo", "Parameters",
                    "MimeMap");
                Files.write(dir.resolve("conf/host.conf"),
                    Arrays.asList("Listen 127.0.0.1:0", "ServerName localhost",
                        "DocumentRoot " + dir.resolve("htdocs"),
                        "Library " + bin + "/libisapiplug.so", "WaitReady"),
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
