import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.security.SecureRandom;
import java.security.Security;
import java.security.cert.X509Certificate;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManager;
import javax.net.ssl.X509TrustManager;

/**
 * One GET over TLS 1.0 with Java's own TLS; prints the status line and the body.
 *
 * java demo/https/JavaClient.java <host> <port> <path>
 */
public final class JavaClient {
    private JavaClient() {}

    public static void main(String[] args) throws Exception {
        // TLS 1.0 and 3DES are off in Java's defaults.
        Security.setProperty("jdk.tls.disabledAlgorithms", "");
        Security.setProperty("jdk.tls.legacyAlgorithms", "");
        // The demo's server certificate is its own, signed by nobody.
        TrustManager[] trustAll = {new X509TrustManager() {
            @Override
            public void checkClientTrusted(X509Certificate[] chain, String type) {}

            @Override
            public void checkServerTrusted(X509Certificate[] chain, String type) {}

            @Override
            public X509Certificate[] getAcceptedIssuers() {
                return new X509Certificate[0];
            }
        }};
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(null, trustAll, new SecureRandom());
        try (SSLSocket s = (SSLSocket) context.getSocketFactory().createSocket(
                 args[0], Integer.parseInt(args[1]))) {
            s.setSoTimeout(30000);
            s.setEnabledProtocols(new String[] {"TLSv1"});
            s.setEnabledCipherSuites(new String[] {"SSL_RSA_WITH_3DES_EDE_CBC_SHA"});
            s.getOutputStream().write(("GET " + args[2] + " HTTP/1.0\r\nHost: localhost\r\n\r\n")
                                          .getBytes(StandardCharsets.ISO_8859_1));
            ByteArrayOutputStream reply = new ByteArrayOutputStream();
            InputStream in = s.getInputStream();
            byte[] buf = new byte[8192];
            for (int n; (n = in.read(buf)) > 0;) reply.write(buf, 0, n);
            String all = reply.toString(StandardCharsets.ISO_8859_1);
            int end = all.indexOf("\r\n\r\n");
            System.out.println(all.substring(0, all.indexOf("\r\n")) + " over "
                + s.getSession().getProtocol() + " " + s.getSession().getCipherSuite());
            System.out.print(end < 0 ? "" : all.substring(end + 4));
        }
    }
}
