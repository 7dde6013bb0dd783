package kmtest;

import com.orvo.pyx.certdesk.basic.CertificateItem;
import com.orvo.pyx.certdesk.basic.DNItem;
import com.orvo.pyx.certdesk.basic.KeyItem;
import java.util.List;

/** The Java builders over items made by hand. */
public final class BuilderTest {
    public static void main(String[] args) throws Exception {
        Check.load();
        if (args.length == 1 && args[0].equals("missing-constructor")) {
            // The GUI's class lacks its constructor: null, and the lookup's error reaches Java.
            try {
                Object o = KmProbe.missingConstructor();
                Check.yes("missing constructor raised", false);
                Check.yes("missing constructor gives null", o == null);
            } catch (NoSuchMethodError e) {
                Check.yes("names the constructor", String.valueOf(e.getMessage()).contains("init"));
            }
            Check.done();
            return;
        }
        String pem = Check.file("b.pem");
        Check.run("openssl", "req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout",
                  Check.file("b.key"), "-out", pem, "-days", "30", "-sha1", "-subj", "/CN=B");
        byte[] der = Check.run("openssl", "x509", "-in", pem, "-outform", "DER");

        CertificateItem[] certs = KmProbe.certItems(der, -1, 2147483647);
        Check.eq("two items", 2, certs == null ? -1 : certs.length);
        if (certs != null && certs.length == 2) {
            Check.yes("without serial: short form", !certs[0].full);
            Check.eq("short form DER", der, certs[0].der);
            Check.yes("with serial: full form", certs[1].full);
            Check.eq("serial", "0A1B", certs[1].serial);
            Check.eq("notBefore -1", -1L, certs[1].notBefore);
            Check.eq("notAfter 2^31 - 1", 2147483647L, certs[1].notAfter);
            Check.eq("version", (short) 3, certs[1].version);
            Check.eq("issuer", "issuer", certs[1].issuer.cn);
            Check.eq("subject country", "FR", certs[1].subject.c);
            Check.yes("no extensions object", certs[1].extensions == null);
            Check.eq("signature", new byte[] {1, 2, 3}, certs[1].signature);
            Check.eq("algorithm name", "md5WithRSAEncryption", certs[1].sigAlgName);
            Check.eq("DER", der, certs[1].der);
            Check.yes("to-be-signed part", certs[1].tbs != null && certs[1].tbs.length > 0
                      && certs[1].tbs.length < der.length);
        }

        Object[][] names = {
            {"two optional values", "a@example.org", "second", List.of("a@example.org", "second")},
            {"one optional value", null, "only", List.of("only")},
            {"no optional value", null, null, List.of()},
        };
        for (Object[] n : names) {
            DNItem dn = KmProbe.dnItem((String) n[1], (String) n[2]);
            Check.eq(n[0] + ": optional calls", n[3], dn == null ? null : dn.optional);
            Check.eq(n[0] + ": common name", "name", dn == null ? null : dn.cn);
            Check.eq(n[0] + ": country", "CH", dn == null ? null : dn.c);
            Check.yes(n[0] + ": no organisation", dn != null && dn.o == null);
        }

        // Texts to Java: UTF-8 with surrogate pairs; a byte outside valid UTF-8 is Latin-1.
        Object[][] texts = {
            {"ASCII", new byte[] {'a', 'b'}, "ab"},
            {"two bytes", new byte[] {(byte) 0xC3, (byte) 0xBC}, "\u00FC"},
            {"three bytes", new byte[] {(byte) 0xE2, (byte) 0x82, (byte) 0xAC}, "\u20AC"},
            {"four bytes: a surrogate pair", new byte[] {(byte) 0xF0, (byte) 0x9F, (byte) 0x98,
                                                         (byte) 0x80}, "\uD83D\uDE00"},
            {"a lone Latin-1 byte", new byte[] {'G', (byte) 0xE9}, "G\u00E9"},
            {"a cut sequence", new byte[] {(byte) 0xE2, (byte) 0x82}, "\u00E2\u0082"},
            {"an overlong form", new byte[] {(byte) 0xC1, (byte) 0x81}, "\u00C1\u0081"},
            {"an encoded surrogate", new byte[] {(byte) 0xED, (byte) 0xA0, (byte) 0x80},
             "\u00ED\u00A0\u0080"},
            {"beyond U+10FFFF", new byte[] {(byte) 0xF4, (byte) 0x90, (byte) 0x80, (byte) 0x80},
             "\u00F4\u0090\u0080\u0080"},
        };
        for (Object[] t : texts)
            Check.eq("text: " + t[0], t[2], KmProbe.text((byte[]) t[1]));

        KeyItem key = KmProbe.keyItemWithoutCertFlag(der);
        Check.yes("key item", key != null);
        if (key != null) {
            Check.yes("certificate flag clear: no array", key.certificates == null);
            Check.eq("record ID, low 16 bits", (short) 7, key.recordID);
            Check.yes("trusted, low 8 bits", key.isTrusted);
            Check.yes("no private key", key.epki == null);
        }
        Check.done();
    }
}
