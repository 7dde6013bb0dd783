package ssltest;

import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.security.KeyStore;
import java.security.SecureRandom;
import java.security.cert.X509Certificate;
import javax.net.ssl.KeyManager;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManager;
import javax.net.ssl.X509TrustManager;

/**
 * One HTTP/1.0 GET over SSL 3.0 or TLS 1.0 with one cipher suite, for the
 * protocol versions and suites the other clients here no longer speak. Prints
 * the negotiated protocol and suite, then the reply.
 *
 * <p>SslGet HOST PORT PATH PROTOCOL SUITE [PKCS12 PASSWORD [COUNT]]: COUNT
 * requests on as many connections, resuming the first session.
 */
public final class SslGet {
    private SslGet() {}

    public static void main(String[] args) throws Exception {
        String host = args[0];
        int port = Integer.parseInt(args[1]);
        String path = args[2];
        KeyManager[] keys = null;
        if (args.length > 5) {
            KeyStore store = KeyStore.getInstance("PKCS12");
            try (InputStream in = new FileInputStream(args[5])) {
                store.load(in, args[6].toCharArray());
            }
            KeyManagerFactory kmf = KeyManagerFactory.getInstance("SunX509");
            kmf.init(store, args[6].toCharArray());
            keys = kmf.getKeyManagers();
        }
        int count = args.length > 7 ? Integer.parseInt(args[7]) : 1;
        // The server's certificate is the test's own; it is not what is tested.
        TrustManager[] trustAll = {
            new X509TrustManager() {
                @Override
                public void checkClientTrusted(X509Certificate[] chain, String type) {}

                @Override
                public void checkServerTrusted(X509Certificate[] chain, String type) {}

                @Override
                public X509Certificate[] getAcceptedIssuers() {
                    return new X509Certificate[0];
                }
            }
        };
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(keys, trustAll, new SecureRandom());
        for (int i = 0; i < count; ++i) {
            try (SSLSocket socket = (SSLSocket) context.getSocketFactory().createSocket(host, port)) {
                socket.setSoTimeout(30000);
                socket.setEnabledProtocols(new String[] {args[3]});
                socket.setEnabledCipherSuites(new String[] {args[4]});
                socket.startHandshake();
                System.out.println("PROTOCOL " + socket.getSession().getProtocol());
                System.out.println("SUITE " + socket.getSession().getCipherSuite());
                OutputStream out = socket.getOutputStream();
                out.write(("GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n")
                        .getBytes(StandardCharsets.ISO_8859_1));
                out.flush();
                ByteArrayOutputStream reply = new ByteArrayOutputStream();
                InputStream in = socket.getInputStream();
                byte[] buf = new byte[4096];
                for (int n; (n = in.read(buf)) > 0; ) {
                    reply.write(buf, 0, n);
                }
                System.out.print(reply.toString(StandardCharsets.ISO_8859_1));
                System.out.println();
            }
        }
    }
}
