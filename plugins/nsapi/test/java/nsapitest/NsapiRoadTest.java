package nsapitest;

import hostroad.HostRoad;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/** The servlet road through nshost and netsplug. */
public final class NsapiRoadTest {
    private NsapiRoadTest() {}

    public static void main(String[] args) throws Exception {
        HostRoad.run("NsapiRoadTest", "nshost", new HostRoad.Host() {
            @Override
            public void configure(Path dir, Path boot, String bin) throws IOException {
                Files.write(dir.resolve("conf/host.conf"),
                    Arrays.asList("Listen 127.0.0.1:0", "ServerName localhost",
                        "DocumentRoot " + dir.resolve("htdocs"),
                        "ErrorLog " + dir.resolve("logs/errors.log"),
                        "Init fn=\"load-modules\" shlib=\"" + bin + "/libnetsplug.so\" "
                            + "funcs=\"init_exit,auth_exit,service_exit,term_exit,printpblocks\"",
                        "Init fn=\"init_exit\" bootstrap.properties=\"" + boot + "\"",
                        "PathCheck fn=\"auth_exit\"",
                        "Service fn=\"service_exit\" usepath=\"no\" root=\""
                            + dir.resolve("htdocs") + "\""),
                    StandardCharsets.ISO_8859_1);
            }

            // The server's variables are texts.
            @Override
            public byte[] credential() {
                return "road-credential-text".getBytes(StandardCharsets.ISO_8859_1);
            }

            @Override
            public String identity(int length) {
                return "alice Basic " + length + " 1";
            }
        });
    }
}
