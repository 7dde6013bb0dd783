package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabase;
import com.orvo.pyx.certdesk.basic.EncryptedPrivateKeyInfoItem;
import com.orvo.pyx.certdesk.basic.PrivateKeyInfoItem;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;

/** Encrypting a private key and decrypting it again, inside and outside the toolkit. */
public final class PrivateKeyTest {
    private static final String PWD = "Key-pass";
    private static final byte[] MD2_DES_OID = {
        0x2A, (byte) 0x86, 0x48, (byte) 0x86, (byte) 0xF7, 0x0D, 0x01, 0x05, 0x01};

    /** One DER element: where its contents start and how long they are. */
    static int[] element(byte[] der, int at, int tag) {
        Check.eq("tag at " + at, tag, der[at] & 0xFF);
        int len = der[at + 1] & 0xFF;
        int head = 2;
        if (len > 0x80) {
            int n = len & 0x7F;
            len = 0;
            for (int i = 0; i < n; ++i)
                len = (len << 8) | (der[at + 2 + i] & 0xFF);
            head += n;
        }
        return new int[] {at + head, len};
    }

    static byte[] md2(byte[] data) throws Exception {
        return Check.run(data, "nettle-hash", "-a", "md2", "--raw");
    }

    /** The key outside the toolkit: MD2 key derivation and DES-CBC through openssl. */
    static byte[] decryptOutside(byte[] epki, String password) throws Exception {
        int[] outer = element(epki, 0, 0x30);
        int[] alg = element(epki, outer[0], 0x30);
        int[] oid = element(epki, alg[0], 0x06);
        Check.eq("scheme", MD2_DES_OID, Arrays.copyOfRange(epki, oid[0], oid[0] + oid[1]));
        int[] params = element(epki, oid[0] + oid[1], 0x30);
        int[] salt = element(epki, params[0], 0x04);
        int[] count = element(epki, salt[0] + salt[1], 0x02);
        int iterations = 0;
        for (int i = 0; i < count[1]; ++i)
            iterations = (iterations << 8) | (epki[count[0] + i] & 0xFF);
        int[] data = element(epki, alg[0] + alg[1], 0x04);
        Check.eq("salt length", 8, salt[1]);
        byte[] pwd = password.getBytes(StandardCharsets.ISO_8859_1);
        byte[] t = new byte[pwd.length + 8];
        System.arraycopy(pwd, 0, t, 0, pwd.length);
        System.arraycopy(epki, salt[0], t, pwd.length, 8);
        for (int i = 0; i < iterations; ++i)
            t = md2(t);
        HexFormat hex = HexFormat.of();
        return Check.run(Arrays.copyOfRange(epki, data[0], data[0] + data[1]),
                         "openssl", "enc", "-d", "-des-cbc", "-K",
                         hex.formatHex(t, 0, 8), "-iv", hex.formatHex(t, 8, 16),
                         "-provider", "legacy", "-provider", "default");
    }

    public static void main(String[] args) throws Exception {
        Check.load();
        CMSKeyDatabase db = new CMSKeyDatabase();
        String pem = Check.file("k.pem");
        Check.run("openssl", "genrsa", "-out", pem, "1024");
        byte[] pki = Check.run("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", pem, "-outform",
                               "DER");

        EncryptedPrivateKeyInfoItem epki = db.c_EncryptPrivateKey(pki.length, pki, PWD);
        Check.yes("encrypted", epki != null);
        if (epki != null) {
            Check.eq("decrypts outside the toolkit", pki, decryptOutside(epki.der, PWD));
            PrivateKeyInfoItem back = db.c_DecryptPrivateKey(epki.der.length, epki.der, PWD);
            Check.eq("decrypts back", pki, back == null ? null : back.der);
            Check.yes("wrong password",
                      db.c_DecryptPrivateKey(epki.der.length, epki.der, "Other-pw") == null);
            Check.yes("decrypt length 0", db.c_DecryptPrivateKey(0, epki.der, PWD) == null);
        }
        Check.yes("encrypt length 0", db.c_EncryptPrivateKey(0, pki, PWD) == null);
        Check.yes("encrypt length mismatch",
                  db.c_EncryptPrivateKey(pki.length + 1, pki, PWD) == null);
        Check.yes("encrypt without array", db.c_EncryptPrivateKey(pki.length, null, PWD) == null);
        Check.yes("encrypt without password", db.c_EncryptPrivateKey(pki.length, pki, null) == null);
        Check.done();
    }
}
