package apachetest;

import java.nio.file.Path;
import linktest.EngineSide;
import linktest.MiniEngine;

/**
 * A servlet engine in a process of its own, so that a test can kill it and
 * start another: a TCP queue (on the port given, 0 for a free one) and a pipe
 * queue, its trace in the directory given. It prints "ready <port>" once both
 * take connections, and serves until it is killed.
 */
public final class EngineProcess {
    private EngineProcess() {}

    public static void main(String[] args) throws Exception {
        EngineSide side = new EngineSide(java.nio.file.Files.createDirectories(Path.of(args[3])));
        long tcp = side.imp.nativeCreateQueue(side.logBase, EngineSide.ALL_LEVELS, args[0],
            EngineSide.TCP, Integer.parseInt(args[1]));
        int port = side.lastTcpPort();
        long pipe = side.create(args[2], EngineSide.PIPE);
        new MiniEngine(side.imp, tcp, ApacheRoadTest::servlet, 8).start();
        new MiniEngine(side.imp, pipe, ApacheRoadTest::servlet, 8).start();
        System.out.println("ready " + port);
        System.out.flush();
        Thread.currentThread().join();
    }
}
