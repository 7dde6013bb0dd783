package linktest;

import java.nio.file.Path;
import java.util.concurrent.TimeUnit;

/** The road as far as it is built, told in a few lines: a request over TCP and one over a pipe. */
public final class RoadDemo {
    private RoadDemo() {}

    public static void main(String[] args) throws Exception {
        EngineSide side = new EngineSide("demo");
        long tcp = side.create("demotcp", EngineSide.TCP);
        int port = side.lastTcpPort();
        long pipe = side.create("demopipe1", EngineSide.PIPE);
        MiniEngine overTcp = new MiniEngine(side.imp, tcp, RoadTest::road, 4);
        MiniEngine overPipe = new MiniEngine(side.imp, pipe, RoadTest::road, 4);
        overTcp.start();
        overPipe.start();
        System.out.println("servlet engine: queue demotcp on TCP port " + port
            + ", queue demopipe on the pipe \\\\.\\pipe\\asdemopipe1");
        Path boot = new Bootstrap()
                        .queueTcp("demotcp", port, "/tcp/")
                        .queuePipe("demopipe", "/pipe/")
                        .write(side.dir);
        Process adapter = EngineSide.adapter(
            "--show", boot.toString(), "/tcp/size/40000", "/pipe/size/1024", "/pipe/missing");
        boolean ok = adapter.waitFor(60, TimeUnit.SECONDS) && adapter.exitValue() == 0;
        System.out.println("servlet engine: served "
            + (overTcp.requests.get() + overPipe.requests.get())
            + " requests through the request-connection natives");
        overTcp.closing();
        overPipe.closing();
        overTcp.close(port);
        overPipe.close(0);
        System.exit(ok ? 0 : 1);
    }
}
