package linktest;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** A bootstrap file and a rules file for the test router: one URI prefix per queue. */
public final class Bootstrap {
    private final List<String> lines = new ArrayList<>();
    private final List<String> rules = new ArrayList<>();
    private final List<String> queues = new ArrayList<>();

    public Bootstrap queueTcp(String queue, int port, String prefix) {
        queue(queue, prefix);
        lines.add("qvl.srvgrp." + queue + ".clone1.type=remote");
        lines.add("qvl.srvgrp." + queue + ".clone1.host=127.0.0.1");
        lines.add("qvl.srvgrp." + queue + ".clone1.port=" + port);
        return this;
    }

    /** A queue of one local clone: its pipe is "as" + queue + "1". */
    public Bootstrap queuePipe(String queue, String prefix) {
        queue(queue, prefix);
        lines.add("qvl.srvgrp." + queue + ".clone1.type=local");
        return this;
    }

    private void queue(String queue, String prefix) {
        queues.add(queue);
        lines.add("qvl.srvgrp." + queue + ".type=FASTLINK");
        lines.add("qvl.srvgrp." + queue + ".clonescount=1");
        rules.add(queue + "=" + prefix);
    }

    /** Writes both files into dir; answers the bootstrap file. */
    public Path write(Path dir) throws IOException {
        List<String> all = new ArrayList<>();
        all.add("qvl.library.path=" + System.getenv("PYX_TEST_BIN_DIR"));
        all.add("qvl.commonserv.lib=routercore.dll");
        all.add("qvl.library.out=linkclient.dll");
        all.add("qvl.tmp.dir=" + dir);
        all.add("qvl.logs.dir=" + dir);
        all.add("qvl.adminqueue=" + queues.get(0));
        if (queues.size() > 1)
            all.add("qvl.srvgrp=" + String.join(",", queues.subList(1, queues.size())));
        all.add("qvl.session.affinity=false");
        all.addAll(lines);
        Path boot = dir.resolve("bootstrap.properties");
        Files.write(boot, all, StandardCharsets.ISO_8859_1);
        Files.write(dir.resolve("rules.properties"), rules, StandardCharsets.ISO_8859_1);
        return boot;
    }
}
