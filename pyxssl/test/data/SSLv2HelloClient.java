// A JSSE client that opens SSL 3.0 or TLS 1.0 with an SSL 2.0-format hello,
// for the engine's server tests: java SSLv2HelloClient PORT PROTOCOL SUITE BYTES
// (PROTOCOL "SSLv3" or "TLSv1": the highest enabled beside SSLv2Hello).
// Prints protocol, suite and session id, then writes BYTES and reads them back.
import java.io.InputStream;
import java.io.OutputStream;
import java.security.SecureRandom;
import java.security.Security;
import java.security.cert.X509Certificate;
import java.util.Arrays;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManager;
import javax.net.ssl.X509TrustManager;

public class SSLv2HelloClient {
    public static void main(String[] args) throws Exception {
        Security.setProperty("jdk.tls.disabledAlgorithms", "");
        Security.setProperty("jdk.certpath.disabledAlgorithms", "");
        int port = Integer.parseInt(args[0]);
        String protocol = args[1];
        String suite = args[2];
        int bytes = Integer.parseInt(args[3]);
        // The test's server certificate is self-signed: the handshake, not
        // the path, is under test here.
        TrustManager[] any = {new X509TrustManager() {
            public void checkClientTrusted(X509Certificate[] c, String a) {}
            public void checkServerTrusted(X509Certificate[] c, String a) {}
            public X509Certificate[] getAcceptedIssuers() { return new X509Certificate[0]; }
        }};
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(null, any, new SecureRandom());
        try (SSLSocket s = (SSLSocket) context.getSocketFactory().createSocket("127.0.0.1", port)) {
            s.setSoTimeout(30000);
            s.setEnabledProtocols(protocol.equals("TLSv1")
                    ? new String[] {"SSLv2Hello", "SSLv3", "TLSv1"}
                    : new String[] {"SSLv2Hello", "SSLv3"});
            s.setEnabledCipherSuites(new String[] {suite});
            s.startHandshake();
            System.out.println("protocol=" + s.getSession().getProtocol());
            System.out.println("suite=" + s.getSession().getCipherSuite());
            StringBuilder id = new StringBuilder();
            for (byte b : s.getSession().getId())
                id.append(String.format("%02X", b));
            System.out.println("session=" + id);
            byte[] data = new byte[bytes];
            new SecureRandom().nextBytes(data);
            OutputStream out = s.getOutputStream();
            InputStream in = s.getInputStream();
            byte[] back = new byte[bytes];
            int got = 0;
            for (int sent = 0; sent < bytes; ) {
                int n = Math.min(16384, bytes - sent);
                out.write(data, sent, n);
                out.flush();
                sent += n;
                while (got < sent) {
                    int r = in.read(back, got, sent - got);
                    if (r < 0)
                        throw new Exception("closed after " + got);
                    got += r;
                }
            }
            System.out.println("echo=" + (Arrays.equals(data, back) ? "ok" : "wrong"));
        } catch (Exception e) {
            System.out.println("failed=" + e);
            System.exit(1);
        }
    }
}
