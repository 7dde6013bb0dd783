package linktest;

import static linktest.Check.latin1;
import static linktest.Check.text;

import com.orvo.servlet.engine.qvllistener.nativeEntry.NativeServerConnection;
import com.orvo.servlet.engine.qvllistener.nativeEntry.NativeServerEntry;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/** The request-connection natives over stubs built by the test fixture. */
public final class ConnectionTest {
    interface TextGetter {
        String get(NativeServerConnection c, long logger, long stub);
    }

    interface IntGetter {
        int get(NativeServerConnection c, long logger, long stub);
    }

    static final class TextCase {
        final String name;
        final String field;
        final TextGetter getter;

        TextCase(String name, String field, TextGetter getter) {
            this.name = name;
            this.field = field;
            this.getter = getter;
        }
    }

    static final class IntCase {
        final String field;
        final IntGetter getter;
        final int withoutStub;

        IntCase(String field, IntGetter getter, int withoutStub) {
            this.field = field;
            this.getter = getter;
            this.withoutStub = withoutStub;
        }
    }

    private static final NativeServerConnection conn = new NativeServerConnection();
    private static final long log = StubFixture.newLogger();

    private ConnectionTest() {}

    public static void main(String[] args) {
        textFields();
        numberFields();
        headers();
        cookies();
        certificateAndCredential();
        reads();
        writes();
        responseHead();
        errors();
        servletData();
        initRecord();
        Check.done("ConnectionTest");
    }

    static String logged() { return text(StubFixture.loggerText(log)); }

    static void textFields() {
        TextCase[] cases = {
            new TextCase("nativeGetContentType", "content_type",
                NativeServerConnection::nativeGetContentType),
            new TextCase(
                "nativeGetProtocol", "protocol", NativeServerConnection::nativeGetProtocol),
            new TextCase(
                "nativeGetServerName", "server_name", NativeServerConnection::nativeGetServerName),
            new TextCase(
                "nativeGetRemoteHost", "remote_host", NativeServerConnection::nativeGetRemoteHost),
            new TextCase(
                "nativeGetRemoteAddr", "remote_addr", NativeServerConnection::nativeGetRemoteAddr),
            new TextCase("nativeGetScheme", "scheme", NativeServerConnection::nativeGetScheme),
            new TextCase("nativeGetMethod", "method", NativeServerConnection::nativeGetMethod),
            new TextCase(
                "nativeGetRequestURI", "req_uri", NativeServerConnection::nativeGetRequestURI),
            new TextCase("nativeGetQueryString", "query_string",
                NativeServerConnection::nativeGetQueryString),
            new TextCase(
                "nativeGetRemoteUser", "remote_user", NativeServerConnection::nativeGetRemoteUser),
            new TextCase(
                "nativeGetAuthType", "auth_type", NativeServerConnection::nativeGetAuthType),
        };
        long stub = StubFixture.newStub();
        long bare = StubFixture.newStub();
        for (TextCase c : cases) {
            // Each field gets a text of its own, with one Latin-1 letter.
            String value = c.field + "-caf\u00E9";
            StubFixture.setText(stub, c.field, latin1(value));
            logged();
            Check.equal(c.name + " value", value, c.getter.get(conn, log, stub));
            Check.equal(c.name + " log", "Enter " + c.name + "\nExit " + c.name + "\n", logged());
            Check.equal(c.name + " absent field", null, c.getter.get(conn, log, bare));
            Check.equal(c.name + " without stub", null, c.getter.get(conn, log, 0));
            Check.equal(
                c.name + " empty text", "", withText(c.field, "", s -> c.getter.get(conn, 0, s)));
        }
        // The cipher only shows on an SSL connection.
        StubFixture.setText(stub, "cipher", latin1("RC4-MD5"));
        Check.equal("cipher without SSL", null, conn.nativeGetSSLCipher(log, stub));
        StubFixture.setNumber(stub, "is_ssl", 1);
        Check.equal("cipher with SSL", "RC4-MD5", conn.nativeGetSSLCipher(log, stub));
        StubFixture.freeStub(stub);
        StubFixture.freeStub(bare);
    }

    interface StubUse {
        String use(long stub);
    }

    static String withText(String field, String value, StubUse use) {
        long stub = StubFixture.newStub();
        StubFixture.setText(stub, field, latin1(value));
        String result = use.use(stub);
        StubFixture.freeStub(stub);
        return result;
    }

    static void numberFields() {
        IntCase[] cases = {
            new IntCase("content_length", NativeServerConnection::nativeGetContentLength, 0),
            new IntCase("server_port", NativeServerConnection::nativeGetServerPort, -1),
            new IntCase("num_headers", NativeServerConnection::nativeGetNumHeaders, 0),
            new IntCase("ssl_cert_len", NativeServerConnection::nativeGetSSLCertLen, 0),
            new IntCase("cred_buf_len", NativeServerConnection::nativeGetCredBufLen, 0),
        };
        long stub = StubFixture.newStub();
        int value = 100000;
        for (IntCase c : cases) {
            StubFixture.setNumber(stub, c.field, ++value);
            Check.equal(c.field, value, c.getter.get(conn, log, stub));
            Check.equal(c.field + " without stub", c.withoutStub, c.getter.get(conn, log, 0));
        }
        Check.equal("is_ssl 0", false, conn.nativeGetIsSSL(log, stub));
        StubFixture.setNumber(stub, "is_ssl", 7);
        Check.equal("is_ssl 7", true, conn.nativeGetIsSSL(log, stub));
        Check.equal("is_ssl without stub", false, conn.nativeGetIsSSL(log, 0));
        StubFixture.freeStub(stub);
    }

    static void headers() {
        long stub = StubFixture.newStub();
        byte[][] names = {latin1("Host"), latin1("X-Name"), latin1("Accept")};
        byte[][] values = {latin1("localhost"), latin1("Ren\u00E9e"), null};
        StubFixture.setHeaders(stub, names, values, 3);
        String[] n = new String[3];
        String[] v = new String[3];
        logged();
        conn.nativeGetHeaders(log, stub, n, v);
        Check.equal("header names", new String[] {"Host", "X-Name", "Accept"}, n);
        // The byte 0xE9 reaches Java as U+00E9; an absent value as null.
        Check.equal("header values", new String[] {"localhost", "Ren\u00E9e", null}, v);
        Check.equal("header log", "Enter nativeGetHeaders\nExit nativeGetHeaders\n", logged());

        // Arrays shorter than the count are filled as far as they go, the shorter one winning.
        String[] shortNames = new String[2];
        String[] shortValues = new String[1];
        conn.nativeGetHeaders(log, stub, shortNames, shortValues);
        Check.equal("short arrays: names", new String[] {"Host", null}, shortNames);
        Check.equal("short arrays: values", new String[] {"localhost"}, shortValues);
        conn.nativeGetHeaders(log, stub, null, v);
        conn.nativeGetHeaders(log, 0, n, v);

        // A count beyond the stub's own arrays is never believed past the Java arrays.
        long liar = StubFixture.newStub();
        StubFixture.setHeaders(liar, new byte[][] {latin1("A")}, new byte[][] {latin1("1")}, -5);
        String[] one = {"keep"};
        conn.nativeGetHeaders(log, liar, one, new String[1]);
        Check.equal("negative header count", new String[] {"keep"}, one);
        StubFixture.freeStub(liar);
        StubFixture.freeStub(stub);
    }

    static void cookies() {
        long stub = StubFixture.newStub();
        StringBuilder big = new StringBuilder();
        for (int i = 0; i < 5000; ++i) big.append((char) ('a' + i % 26));
        byte[][] names = {latin1("Accept"), latin1("Cookie"), latin1("cookie")};
        byte[][] values = {latin1("sessid=no"), latin1("a=1; sessid=xyz, b=2"),
            latin1("big=" + big + "; name=Ren\u00E9e")};
        StubFixture.setHeaders(stub, names, values, 3);
        String[][] cases = {
            // name, cookie name, expected value
            {"second pair", "sessid", "xyz"},
            {"first pair", "a", "1"},
            {"after a comma", "b", "2"},
            {"a tail of a name", "essid", null},
            {"unknown", "zzz", null},
            {"Latin-1 value", "name", "Ren\u00E9e"},
        };
        for (String[] c : cases)
            Check.equal("cookie " + c[0], c[2], conn.nativeGetCookieValue(log, stub, c[1]));
        logged();
        Check.equal(
            "cookie of 5000 bytes", big.toString(), conn.nativeGetCookieValue(log, stub, "big"));
        Check.equal("big cookie log",
            "Enter nativeGetCookieValue\nnativeGetCookieValue: big cookie, size: 5001.\n"
                + "Exit nativeGetCookieValue\n",
            logged());
        Check.equal("cookie without name", null, conn.nativeGetCookieValue(log, stub, null));
        Check.equal("cookie NULL input log", "Enter nativeGetCookieValue\nError : NULL input !!!\n",
            logged());
        Check.equal("cookie without stub", null, conn.nativeGetCookieValue(log, 0, "a"));
        long bare = StubFixture.newStub();
        Check.equal("cookie without headers", null, conn.nativeGetCookieValue(log, bare, "a"));
        StubFixture.freeStub(bare);
        StubFixture.freeStub(stub);
    }

    static void certificateAndCredential() {
        long stub = StubFixture.newStub();
        byte[] cert = new byte[900];
        for (int i = 0; i < cert.length; ++i) cert[i] = (byte) (i * 7);
        byte[] cred = new byte[40];
        for (int i = 0; i < cred.length; ++i) cred[i] = (byte) (0xF0 - i);
        StubFixture.setBytes(stub, "ssl_cert", cert);
        StubFixture.setNumber(stub, "ssl_cert_len", cert.length);
        StubFixture.setBytes(stub, "cred_buf", cred);
        StubFixture.setNumber(stub, "cred_buf_len", cred.length);

        byte[] out = new byte[900];
        Check.equal("certificate without SSL", false, conn.nativeGetSSLCert(log, stub, out));
        StubFixture.setNumber(stub, "is_ssl", 1);
        Check.equal("certificate", true, conn.nativeGetSSLCert(log, stub, out));
        Check.equal("certificate bytes", cert, out);
        byte[] longer = new byte[1000];
        Check.equal(
            "certificate into a longer array", true, conn.nativeGetSSLCert(log, stub, longer));
        Check.equal("certificate into a longer array: bytes", cert, Arrays.copyOf(longer, 900));
        byte[] shorter = new byte[899];
        Check.equal(
            "certificate into a shorter array", false, conn.nativeGetSSLCert(log, stub, shorter));
        Check.equal("shorter array untouched", new byte[899], shorter);
        Check.equal("certificate into null", false, conn.nativeGetSSLCert(log, stub, null));

        byte[] c = new byte[40];
        Check.equal("credential", 1, conn.nativeGetCredBuf(log, stub, c));
        Check.equal("credential bytes", cred, c);
        Check.equal(
            "credential into a shorter array", 0, conn.nativeGetCredBuf(log, stub, new byte[39]));
        Check.equal("credential without stub", 0, conn.nativeGetCredBuf(log, 0, c));
        StubFixture.setNumber(stub, "cred_buf_len", 0);
        Check.equal("credential of length 0", 0, conn.nativeGetCredBuf(log, stub, c));
        StubFixture.freeStub(stub);
    }

    static void reads() {
        byte[] body = new byte[100];
        for (int i = 0; i < body.length; ++i) body[i] = (byte) (i + 1);
        long stub = StubFixture.newStub();

        StubFixture.setReadResult(stub, 5, body);
        byte[] buffer = new byte[300];
        logged();
        Check.equal("read ending in end-of-data", 100, conn.nativeRead(log, stub, buffer, 0, 300));
        Check.equal("read bytes", body, Arrays.copyOf(buffer, 100));
        Check.equal("read log", "Enter nativeRead\nExiting nativeRead\n", logged());

        StubFixture.setReadResult(stub, 0, body);
        byte[] placed = new byte[120];
        Check.equal("read at an offset", 100, conn.nativeRead(log, stub, placed, 20, 100));
        Check.equal("read at an offset: bytes", body, Arrays.copyOfRange(placed, 20, 120));
        Check.equal("read at an offset: before it", new byte[20], Arrays.copyOf(placed, 20));

        StubFixture.setReadResult(stub, 1, body);
        logged();
        Check.equal("read failing", -1, conn.nativeRead(log, stub, buffer, 0, 300));
        Check.equal("read failing log",
            "Enter nativeRead\nnativeRead: read callback function returned: 1 \nExiting nativeRead\n",
            logged());

        // A range outside the array never reaches the stub.
        StubFixture.calls(stub);
        int[][] ranges = {
            {-1, 10}, {0, 301}, {290, 11}, {10, -1}, {301, 0}, {Integer.MAX_VALUE, 2}};
        for (int[] r : ranges)
            Check.equal("read range " + r[0] + "+" + r[1], -1,
                conn.nativeRead(log, stub, buffer, r[0], r[1]));
        Check.equal("read null array", -1, conn.nativeRead(log, stub, null, 0, 0));
        Check.equal("read ranges did not call the stub", "", text(StubFixture.calls(stub)));

        StubFixture.dropCallback(stub, "read");
        logged();
        Check.equal("read without callback", -1, conn.nativeRead(log, stub, buffer, 0, 1));
        Check.equal("read without callback log",
            "Enter nativeRead\nnativeRead: Error: function pointer for read callback function is null\n",
            logged());
        Check.equal("read without stub", -1, conn.nativeRead(log, 0, buffer, 0, 1));
        StubFixture.freeStub(stub);
    }

    static void writes() {
        long stub = StubFixture.newStub();
        byte[] data = latin1("..hello, world..");
        Check.equal("write", 12, conn.nativeWrite(log, stub, data, 2, 12));
        Check.equal("write bytes", "hello, world", text(StubFixture.written(stub)));
        Check.equal("write outside the array", -1, conn.nativeWrite(log, stub, data, 10, 7));
        Check.equal("write of nothing", 0, conn.nativeWrite(log, stub, data, 16, 0));
        StubFixture.setResults(stub, 10, 0, 0);
        logged();
        Check.equal("write failing", -1, conn.nativeWrite(log, stub, data, 0, 1));
        String l = logged();
        Check.that("write failing log: " + l,
            l.startsWith("Enter nativeWrite -- threadid=")
                && l.contains("\nnativeWrite: write callback function returned: 10\n")
                && l.matches("(?s).*Exiting nativeWrite -- threadid=[0-9]+"));
        StubFixture.dropCallback(stub, "write");
        Check.equal("write without callback", -1, conn.nativeWrite(log, stub, data, 0, 1));
        Check.that("write without callback log",
            logged().endsWith(
                "nativeWrite: Error: function pointer for write callback function is null\n"));
        StubFixture.freeStub(stub);
    }

    static void responseHead() {
        long stub = StubFixture.newStub();
        String[] names = {"Set-Cookie", "X-Name"};
        String[] values = {"a=1", "Ren\u00E9e"};
        logged();
        conn.nativePrepareForWrite(log, stub, 200, "OK", names, values, 2);
        // The texts reach the web server in the JVM's modified UTF-8.
        byte[] expected = ("prepare 200 OK 2 [Set-Cookie: a=1] [X-Name: Ren\u00E9e]\n")
                              .getBytes(StandardCharsets.UTF_8);
        Check.equal("prepare", expected, StubFixture.calls(stub));
        String l = logged();
        Check.that("prepare log: " + l,
            l.matches("(?s)Enter nativePrepareForWrite [0-9a-f]+ [0-9a-f]+ -- threadid=[0-9]+\n"
                + "After Enter nativePrepareForWrite\nExit nativePrepareForWrite -- threadid=[0-9]+"));

        String[][] counts = {
            // count, arrays, expected call
            {"5", "2", "prepare 302 Found 2 [Set-Cookie: a=1] [X-Name: Ren\u00C3\u00A9e]\n"},
            {"1", "2", "prepare 302 Found 1 [Set-Cookie: a=1]\n"},
            {"0", "2", "prepare 302 Found 0\n"},
            {"3", "0", "prepare 302 Found 0\n"},
            {"-1", "2", ""},
        };
        for (String[] c : counts) {
            int count = Integer.parseInt(c[0]);
            boolean arrays = c[1].equals("2");
            StubFixture.calls(stub);
            long s = StubFixture.newStub();
            conn.nativePrepareForWrite(
                log, s, 302, "Found", arrays ? names : null, arrays ? values : null, count);
            Check.equal("prepare with count " + c[0] + ", arrays " + c[1], c[2],
                text(StubFixture.calls(s)));
            StubFixture.freeStub(s);
        }
        Check.that("negative count logged",
            logged().contains("nativePrepareForWrite: invalid header count -1.\n"));

        long s = StubFixture.newStub();
        conn.nativePrepareForWrite(log, s, 500, null, new String[] {null}, new String[] {"v"}, 1);
        Check.equal("prepare with absent texts", "prepare 500 (null) 1 [(null): v]\n",
            text(StubFixture.calls(s)));
        StubFixture.dropCallback(s, "malloc");
        conn.nativePrepareForWrite(log, s, 200, "OK", names, values, 2);
        Check.equal("prepare without malloc", "", text(StubFixture.calls(s)));
        StubFixture.freeStub(s);
        conn.nativePrepareForWrite(log, 0, 200, "OK", names, values, 2);
        StubFixture.freeStub(stub);
    }

    static void errors() {
        long stub = StubFixture.newStub();
        logged();
        Check.equal(
            "send_error", true, conn.nativeSendError(log, stub, 404, "Not Found", "no such page"));
        Check.equal("send_error call", "send_error 404 Not Found no such page\n",
            text(StubFixture.calls(stub)));
        Check.equal("send_error log", "Enter nativeSendError\nExit nativeSendError\n", logged());
        Check.equal(
            "send_error without message", true, conn.nativeSendError(log, stub, 500, "Oops", null));
        Check.equal("send_error without message: call", "send_error 500 Oops (null)\n",
            text(StubFixture.calls(stub)));
        StubFixture.setResults(stub, 0, 0, 1);
        Check.equal("send_error refused", false, conn.nativeSendError(log, stub, 500, "x", "y"));
        StubFixture.dropCallback(stub, "send_error");
        Check.equal(
            "send_error without callback", false, conn.nativeSendError(log, stub, 500, "x", "y"));
        Check.equal("send_error without stub", false, conn.nativeSendError(log, 0, 500, "x", "y"));
        StubFixture.freeStub(stub);
    }

    static void servletData() {
        long sd = StubFixture.newServlet(latin1("Hello"), latin1("HelloServlet"),
            latin1("/srv/caf\u00E9"), new byte[][] {latin1("i1"), latin1("i2")},
            new byte[][] {latin1("v1"), latin1("v\u00E92")}, new byte[][] {latin1("e1")},
            new byte[][] {latin1("x1")});
        logged();
        Check.equal("servlet name", "Hello", conn.nativeGetServletName(log, sd));
        Check.equal("servlet name log", "Enter nativeGetServletName", logged());
        Check.equal("servlet code", "HelloServlet", conn.nativeGetServletCode(log, sd));
        Check.equal("servlet code base", "/srv/caf\u00E9", conn.nativeGetServletCodeBase(log, sd));
        Check.equal("init props count", 2, conn.nativeGetNumInitProps(log, sd));
        Check.equal("extra params count", 1, conn.nativeGetNumExtraParams(log, sd));
        String[] n = new String[2];
        String[] v = new String[2];
        Check.equal("init props", true, conn.nativeGetInitProps(log, sd, n, v));
        Check.equal("init prop names", new String[] {"i1", "i2"}, n);
        Check.equal("init prop values", new String[] {"v1", "v\u00E92"}, v);
        String[] en = new String[1];
        String[] ev = new String[1];
        Check.equal("extra params", true, conn.nativeGetExtraParams(log, sd, en, ev));
        Check.equal("extra param", "e1=x1", en[0] + "=" + ev[0]);
        // An array shorter than the count is filled as far as it goes.
        String[] one = new String[1];
        Check.equal("init props into short arrays", true,
            conn.nativeGetInitProps(log, sd, one, new String[2]));
        Check.equal("init props into short arrays: names", new String[] {"i1"}, one);
        Check.equal("init props into null", false, conn.nativeGetInitProps(log, sd, null, v));

        long empty = StubFixture.newServlet(null, null, null, null, null, null, null);
        Check.equal("no init props", false, conn.nativeGetInitProps(log, empty, n, v));
        Check.equal("no servlet name", null, conn.nativeGetServletName(log, empty));
        Check.equal("without servlet data: count", 0, conn.nativeGetNumInitProps(log, 0));
        Check.equal("without servlet data: extra count", 0, conn.nativeGetNumExtraParams(log, 0));
        Check.equal(
            "without servlet data: props", false, conn.nativeGetExtraParams(log, 0, en, ev));
        Check.equal("without servlet data: name", null, conn.nativeGetServletName(log, 0));
        StubFixture.freeServlet(empty);
        StubFixture.freeServlet(sd);
    }

    static void initRecord() {
        NativeServerEntry entry = new NativeServerEntry();
        long init = StubFixture.newInit(latin1("/srv/caf\u00E9/bootstrap.properties"), log);
        logged();
        Check.equal("logger pointer", log, entry.nativeGetLoggerPointer(init));
        Check.equal("logger pointer log", "Enter and exit nativeGetLoggerPointer", logged());
        Check.equal("bootstrap file", "/srv/caf\u00E9/bootstrap.properties",
            entry.nativeGetBootStrapFileName(init));
        Check.equal("bootstrap file log",
            "Enter nativeGetBootStrapFileNameExit nativeGetBootStrapFileName", logged());
        Check.equal("logger pointer without record", 0L, entry.nativeGetLoggerPointer(0));
        Check.equal("bootstrap file without record", null, entry.nativeGetBootStrapFileName(0));
        long bare = StubFixture.newInit(null, 0);
        Check.equal("absent bootstrap file", null, entry.nativeGetBootStrapFileName(bare));
        Check.equal("absent logger", 0L, entry.nativeGetLoggerPointer(bare));
        StubFixture.freeInit(bare);
        StubFixture.freeInit(init);
    }
}
