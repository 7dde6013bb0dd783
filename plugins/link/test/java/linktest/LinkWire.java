package linktest;

import java.io.ByteArrayOutputStream;
import java.io.Closeable;
import java.io.EOFException;
import java.io.IOException;
import java.net.InetSocketAddress;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;

/**
 * The web-server side of one link connection, written by hand for the tests:
 * packets of at most 16384 payload bytes holding typed, length-prefixed
 * items, over TCP or over the Unix-domain socket that stands for a named pipe.
 */
public final class LinkWire implements Closeable {
    public static final int PAYLOAD_MAX = 16384;

    /** One item read back whole. */
    public static final class Item {
        public final int kind;
        public final int type;
        public final byte[] data;

        Item(int kind, int type, byte[] data) {
            this.kind = kind;
            this.type = type;
            this.data = data;
        }

        public String text() {
            int n = data.length > 0 && data[data.length - 1] == 0 ? data.length - 1 : data.length;
            return new String(data, 0, n, StandardCharsets.ISO_8859_1);
        }
    }

    private final SocketChannel channel;
    private final ByteArrayOutputStream packet = new ByteArrayOutputStream();
    private int kind;
    private byte[] input = new byte[0];
    private int inputPos;

    private LinkWire(SocketChannel channel, int kind) {
        this.channel = channel;
        this.kind = kind;
    }

    public static LinkWire tcp(int port, int kind) throws IOException {
        SocketChannel c = SocketChannel.open(new InetSocketAddress("127.0.0.1", port));
        c.socket().setTcpNoDelay(true);
        return new LinkWire(c, kind);
    }

    /** The pipe "\\.\pipe\NAME" of the platform's pipe directory. */
    public static LinkWire pipe(String name, int kind) throws IOException {
        SocketChannel c = SocketChannel.open(StandardProtocolFamily.UNIX);
        c.connect(UnixDomainSocketAddress.of(pipePath(name)));
        return new LinkWire(c, kind);
    }

    public static Path pipePath(String name) {
        return Path.of(System.getenv("PYX_PLATFORM_PIPE_DIR"), name);
    }

    /** Appends one item; a full packet goes out at once, as the native framing does. */
    public LinkWire item(int type, byte[] data) throws IOException {
        if (packet.size() + 4 > PAYLOAD_MAX)
            flush();
        packet.write(type >> 8);
        packet.write(type);
        packet.write(data.length >> 8);
        packet.write(data.length);
        int at = 0;
        while (at < data.length) {
            int n = Math.min(data.length - at, PAYLOAD_MAX - packet.size());
            packet.write(data, at, n);
            at += n;
            if (packet.size() == PAYLOAD_MAX)
                flush();
        }
        return this;
    }

    public LinkWire text(int type, String text) throws IOException {
        return item(type, fields(text));
    }

    public void flush() throws IOException {
        if (packet.size() == 0)
            return;
        byte[] payload = packet.toByteArray();
        packet.reset();
        ByteBuffer b = ByteBuffer.allocate(6 + payload.length);
        b.putShort((short) kind).putShort((short) 1).putShort((short) payload.length).put(payload);
        writeRaw(b.array());
    }

    public void writeRaw(byte[] bytes) throws IOException {
        ByteBuffer b = ByteBuffer.wrap(bytes);
        while (b.hasRemaining()) channel.write(b);
    }

    /** The next item whole, across packets; the kind of the packet it began in. */
    public Item next() throws IOException {
        if (inputPos == input.length)
            readPacket();
        int itemKind = kind;
        if (input.length - inputPos < 4)
            throw new IOException("an item header runs over its packet");
        int type = ((input[inputPos] & 0xFF) << 8) | (input[inputPos + 1] & 0xFF);
        int length = ((input[inputPos + 2] & 0xFF) << 8) | (input[inputPos + 3] & 0xFF);
        inputPos += 4;
        byte[] data = new byte[length];
        int got = 0;
        while (got < length) {
            if (inputPos == input.length)
                readPacket();
            int n = Math.min(length - got, input.length - inputPos);
            System.arraycopy(input, inputPos, data, got, n);
            inputPos += n;
            got += n;
        }
        return new Item(itemKind, type, data);
    }

    /** The next item, or null when the engine closed the connection first. */
    public Item nextOrNull() throws IOException {
        try {
            return next();
        } catch (EOFException e) {
            return null;
        }
    }

    private void readPacket() throws IOException {
        byte[] header = readExactly(6);
        kind = ((header[0] & 0xFF) << 8) | (header[1] & 0xFF);
        int length = ((header[4] & 0xFF) << 8) | (header[5] & 0xFF);
        input = readExactly(length);
        inputPos = 0;
    }

    private byte[] readExactly(int n) throws IOException {
        ByteBuffer b = ByteBuffer.allocate(n);
        while (b.hasRemaining())
            if (channel.read(b) < 0)
                throw new EOFException("the engine closed the connection");
        return b.array();
    }

    /** True when the engine has closed its end (nothing more to read). */
    public boolean closedByEngine() throws IOException {
        ByteBuffer b = ByteBuffer.allocate(1);
        return channel.read(b) < 0;
    }

    @Override
    public void close() throws IOException {
        channel.close();
    }

    /** Fields, each NUL-terminated, from one text whose fields are separated by "|". */
    public static byte[] fields(String text) {
        return (text.replace('|', '\0') + "\0").getBytes(StandardCharsets.ISO_8859_1);
    }

    /** The service text of a request without certificate, credential or body. */
    public static String serviceText(String method, String uri, String query, int headers) {
        return "1|0|http|" + method + "|HTTP/1.0|" + uri + "|127.0.0.1|localhost|||" + query
            + "|localhost|8080|0||" + headers + "|0|0||0";
    }

    /** The init text: version, the three numbers, bootstrap file, port, name, software, maps. */
    public static String initText(String bootProps) {
        return "1|-1|-1|1|" + bootProps + "|8080|localhost|wire/1.0|1|0|0|1|0|0";
    }

    /** A pair item: name NUL value NUL, from the last pair to the first. */
    public static byte[] pairs(String... nameValues) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (int i = nameValues.length - 2; i >= 0; i -= 2) {
            out.writeBytes(nameValues[i].getBytes(StandardCharsets.ISO_8859_1));
            out.write(0);
            out.writeBytes(nameValues[i + 1].getBytes(StandardCharsets.ISO_8859_1));
            out.write(0);
        }
        return out.toByteArray();
    }
}
