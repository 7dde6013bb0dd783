package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabase;
import com.orvo.pyx.certdesk.basic.CertificateItem;
import java.nio.file.Files;
import java.nio.file.Path;

/** Label lists, certificate lists from PKCS #7 data and chain validation. */
public final class ListTest {
    private static final int MANY = Integer.getInteger("kmtest.many", 300);

    public static void main(String[] args) throws Exception {
        Check.load();
        String P = Chain.P;

        // The built-in CA certificates of a fresh database come first.
        CMSKeyDatabase fresh = new CMSKeyDatabase();
        String kdb = Check.file("many.kdb");
        Check.eq("create", 0, fresh.c_CreateNewKeyDb(kdb, P, 0));
        Check.eq("fresh labels", 0, fresh.c_BuildKeyLabelList(kdb, P));
        int builtIn = fresh.keyLabels.size();
        Check.eq("no request labels yet", 0, fresh.reqLabels.size());

        Path dir = Check.tmp().resolve("many");
        Files.createDirectories(dir);
        Check.run("sh", "-c", "cd '" + dir + "' && i=0; while [ $i -lt " + MANY + " ]; do"
                  + " openssl req -x509 -newkey rsa:512 -nodes -keyout /dev/null -outform DER"
                  + " -out c$i.der -days 30 -sha1 -subj \"/CN=Many $i\" 2>/dev/null || exit 1;"
                  + " i=$((i + 1)); done");
        for (int i = 0; i < MANY; ++i) {
            byte[] der = Files.readAllBytes(dir.resolve("c" + i + ".der"));
            Check.eq("insert " + i, 0, fresh.c_InsertKey(kdb, P, "many " + i, der.length, der,
                                                         0, null, false, false));
        }
        Check.eq("request", 0, fresh.c_CreateNewCertRequest(
                kdb, P, "asked", 1024, CertificateTest.dn("Asked", "DE"), Check.file("a.arm"),
                true));
        CMSKeyDatabase db = new CMSKeyDatabase();
        Check.eq("many labels", 0, db.c_BuildKeyLabelList(kdb, P));
        Check.eq("key label calls", builtIn + MANY, db.keyLabels.size());
        for (int i = 0; i < MANY; ++i)
            Check.yes("label many " + i, db.keyLabels.contains("many " + i));
        Check.eq("request labels follow", java.util.List.of("asked"), db.reqLabels);

        Check.eq("wrong password", 16, new CMSKeyDatabase().c_BuildKeyLabelList(kdb, "Wrong-p1"));

        // PKCS #7 certificate lists.
        Chain chain = new Chain(db, "lists");
        chain.sh("openssl crl2pkcs7 -nocrl -certfile leaf.pem -certfile int.pem -outform DER"
                 + " -out chain.p7b && openssl crl2pkcs7 -nocrl -certfile leaf.pem"
                 + " -certfile int.pem -out chain.p7");
        CertificateItem[] fromDer = db.c_ExtractCertFromPKCS7Data(chain.path("chain.p7b"), false);
        Check.eq("PKCS #7 DER", 2, fromDer == null ? -1 : fromDer.length);
        CertificateItem[] fromPem = db.c_ExtractCertFromPKCS7Data(chain.path("chain.p7"), true);
        Check.eq("PKCS #7 armour", 2, fromPem == null ? -1 : fromPem.length);
        if (fromDer != null && fromDer.length == 2) {
            // A SET OF: openssl sorts the certificates by their encoding.
            java.util.Set<String> got = java.util.Set.of(
                    java.util.HexFormat.of().formatHex(fromDer[0].der),
                    java.util.HexFormat.of().formatHex(fromDer[1].der));
            Check.eq("certificates", java.util.Set.of(
                    java.util.HexFormat.of().formatHex(chain.der("leaf.pem")),
                    java.util.HexFormat.of().formatHex(chain.der("int.pem"))), got);
        }
        Check.yes("missing file", db.c_ExtractCertFromPKCS7Data(Check.file("none.p7b"), false)
                  == null);

        // Validation, and the database opens again after each verdict.
        byte[] leaf = chain.der("leaf.pem");
        byte[] inter = chain.der("int.pem");
        byte[] root = chain.der("root.pem");
        chain.sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout o.key -out o.pem -days 30"
                 + " -sha1 -subj /CN=Other");
        byte[] other = chain.der("o.pem");
        Object[][] cases = {
            {"leaf and intermediate", Chain.chainBuffer(leaf, inter), true},
            {"intermediate", Chain.chainBuffer(inter), true},
            {"root alone", Chain.chainBuffer(root), true},
            {"a stranger", Chain.chainBuffer(other), false},
            {"garbage", new byte[] {0, 0, 3, 1, 2, 3}, false},
        };
        for (Object[] c : cases) {
            byte[] bytes = (byte[]) c[1];
            Check.eq("validate " + c[0], c[2],
                     db.c_ValidateCertificateChain(chain.kdb, P, bytes, bytes.length));
            Check.eq("opens after " + c[0], 0, db.c_OpenKeyDb(chain.kdb, P));
        }
        byte[] good = Chain.chainBuffer(leaf, inter);
        Check.yes("validate, length mismatch",
                  !db.c_ValidateCertificateChain(chain.kdb, P, good, good.length - 1));
        Check.done();
    }
}
