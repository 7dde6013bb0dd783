package ssltest;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.SecureRandom;
import java.security.Security;
import java.security.cert.X509Certificate;
import java.util.Arrays;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManager;
import javax.net.ssl.X509TrustManager;

/**
 * Java's own TLS as an HTTPS client of one protocol and one suite:
 * HttpsFetch HOST PORT PATH EXPECTED-FILE PROTOCOL SUITE. Exits 0 when the
 * body is the file byte for byte and the session used that protocol and suite.
 */
public final class HttpsFetch {
    private HttpsFetch() {}

    public static void main(String[] args) throws Exception {
        // SSL 3.0 and the old suites are off by default in this JDK.
        Security.setProperty("jdk.tls.disabledAlgorithms", "");
        Security.setProperty("jdk.certpath.disabledAlgorithms", "");
        String host = args[0];
        int port = Integer.parseInt(args[1]);
        byte[] expected = Files.readAllBytes(Paths.get(args[3]));
        TrustManager[] any = {new X509TrustManager() {
            @Override
            public void checkClientTrusted(X509Certificate[] chain, String type) {}

            @Override
            public void checkServerTrusted(X509Certificate[] chain, String type) {}

            @Override
            public X509Certificate[] getAcceptedIssuers() {
                return new X509Certificate[0];
            }
        }};
        SSLContext context = SSLContext.getInstance(args[4]);
        context.init(null, any, new SecureRandom());
        try (SSLSocket s = (SSLSocket) context.getSocketFactory().createSocket(host, port)) {
            s.setEnabledProtocols(new String[] {args[4]});
            s.setEnabledCipherSuites(new String[] {args[5]});
            s.setSoTimeout(60000);
            s.startHandshake();
            String protocol = s.getSession().getProtocol();
            String suite = s.getSession().getCipherSuite();
            OutputStream out = s.getOutputStream();
            out.write(("GET " + args[2] + " HTTP/1.0\r\n\r\n").getBytes(StandardCharsets.US_ASCII));
            out.flush();
            InputStream in = s.getInputStream();
            ByteArrayOutputStream reply = new ByteArrayOutputStream();
            byte[] buf = new byte[8192];
            for (int n; (n = in.read(buf)) > 0;) {
                reply.write(buf, 0, n);
            }
            byte[] all = reply.toByteArray();
            int body = indexOf(all, "\r\n\r\n".getBytes(StandardCharsets.US_ASCII));
            byte[] got = body < 0 ? new byte[0] : Arrays.copyOfRange(all, body + 4, all.length);
            System.out.println("PROTOCOL " + protocol);
            System.out.println("SUITE " + suite);
            System.out.println("BODY " + got.length);
            boolean ok = Arrays.equals(expected, got) && protocol.equals(args[4])
                    && suite.endsWith(args[5].substring(4));
            System.out.println(ok ? "OK" : "MISMATCH");
            System.exit(ok ? 0 : 1);
        }
    }

    private static int indexOf(byte[] data, byte[] part) {
        outer:
        for (int i = 0; i + part.length <= data.length; i++) {
            for (int j = 0; j < part.length; j++) {
                if (data[i + j] != part[j]) {
                    continue outer;
                }
            }
            return i;
        }
        return -1;
    }
}
