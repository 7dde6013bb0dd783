package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabase;
import com.orvo.pyx.certdesk.basic.CertificateItem;
import com.orvo.pyx.certdesk.basic.KeyItem;
import java.time.ZonedDateTime;
import java.time.format.DateTimeFormatter;
import java.util.Locale;

/** Key and certificate items as Java objects, compared with openssl's view. */
public final class ItemTest {
    private static final DateTimeFormatter OPENSSL_DATE =
            DateTimeFormatter.ofPattern("MMM ppd HH:mm:ss yyyy z", Locale.ROOT);

    static long epoch(String line) {
        String date = line.substring(line.indexOf('=') + 1).trim();
        return ZonedDateTime.parse(date, OPENSSL_DATE).toEpochSecond();
    }

    public static void main(String[] args) throws Exception {
        Check.load();
        CMSKeyDatabase db = new CMSKeyDatabase();
        Chain chain = new Chain(db, "items");
        String kdb = chain.kdb;
        String P = Chain.P;

        KeyItem leaf = db.c_GetKeyItemByLabel(kdb, P, "leaf", false);
        Check.yes("leaf item", leaf != null);
        if (leaf != null) {
            Check.eq("label", "leaf", leaf.label);
            Check.yes("record ID", leaf.recordID > 0);
            Check.eq("key size", (short) 1024, leaf.keySize);
            Check.yes("key form", !leaf.request);
            Check.yes("private key", leaf.epki != null && leaf.epki.der.length > 0);
            Check.yes("default", leaf.isDefault);
            Check.yes("certificates", leaf.certificates != null && leaf.certificates.length >= 1);
            CertificateItem cert = leaf.certificates[0];
            Check.yes("full form", cert.full);
            Check.eq("certificate DER", chain.der("leaf.pem"), cert.der);
            Check.eq("serial", 11L, Long.parseLong(cert.serial, 16));
            String[] dates = new String(chain.sh("openssl x509 -in leaf.pem -noout -startdate"
                                                 + " -enddate")).split("\n");
            Check.eq("notBefore", epoch(dates[0]), cert.notBefore);
            Check.eq("notAfter", epoch(dates[1]), cert.notAfter);
            Check.eq("issuer", "Int", cert.issuer.cn);
            Check.eq("subject", "Leaf", cert.subject.cn);
            Check.eq("subject organisation", "Org", cert.subject.o);
            Check.eq("subject country", "FR", cert.subject.c);
            Check.yes("no organisational unit", cert.subject.ou == null);
            Check.yes("to-be-signed part", cert.tbs != null && cert.tbs.length < cert.der.length);
            Check.yes("public key info", cert.spki != null && cert.spki.der.length > 0);
        }
        String[][] byLabel = {{"root", "Root"}, {"int", "Int"}, {"leaf", "Leaf"}};
        for (String[] row : byLabel) {
            KeyItem item = db.c_GetKeyItemByLabel(kdb, P, row[0], false);
            Check.eq("by label " + row[0], row[1], item == null || item.certificates == null
                    ? null : item.certificates[0].subject.cn);
        }
        KeyItem[] list = db.c_GetKeyItemListByLabel(kdb, P, "leaf");
        Check.yes("list by label", list != null && list.length >= 1 && "leaf".equals(list[0].label));
        Check.yes("unknown label", db.c_GetKeyItemByLabel(kdb, P, "nobody", false) == null);
        Check.yes("wrong password", db.c_GetKeyItemByLabel(kdb, "Wrong-p1", "leaf", false) == null);

        byte[] pub = chain.sh("openssl x509 -in leaf.pem -pubkey -noout"
                              + " | openssl pkey -pubin -outform DER");
        KeyItem[] byKey = db.c_GetKeyItemsByPublicKey(kdb, P, pub.length, pub);
        Check.eq("by public key", 1, byKey == null ? -1 : byKey.length);
        Check.eq("by public key label", "leaf", byKey == null || byKey.length == 0 ? null
                 : byKey[0].label);
        Check.yes("public key, length mismatch",
                  db.c_GetKeyItemsByPublicKey(kdb, P, pub.length - 1, pub) == null);
        Check.yes("public key, length 0", db.c_GetKeyItemsByPublicKey(kdb, P, 0, pub) == null);

        // A name beyond the basic plane reaches Java as the same string.
        String cn = "Grüße \uD83D\uDE00";
        chain.sh("openssl req -x509 -utf8 -newkey rsa:1024 -nodes -keyout u.key -out u.pem -days 30"
                 + " -sha1 -subj '/CN=" + cn + "/C=DE' -addext basicConstraints=critical,CA:true");
        Check.eq("store UTF-8 name", 0, db.c_AddCaCert(kdb, P, "utf8", chain.path("u.pem"), true));
        KeyItem u = db.c_GetKeyItemByLabel(kdb, P, "utf8", false);
        Check.eq("UTF-8 subject", cn, u == null || u.certificates == null ? null
                 : u.certificates[0].subject.cn);

        KeyItem req = null;
        Check.eq("second request", 0, db.c_CreateNewCertRequest(
                kdb, P, "pending", 1024, CertificateTest.dn("Pending", "IT"),
                chain.path("p.arm"), true));
        req = db.c_GetKeyItemByLabel(kdb, P, "pending", true);
        Check.yes("request form", req != null && req.request && req.certRequest != null);
        if (req != null && req.certRequest != null) {
            Check.eq("request subject", "Pending", req.certRequest.subject.cn);
            Check.eq("request key size", (short) 1024, req.certRequest.keySize);
            Check.eq("request DER", chain.sh("openssl req -in p.arm -outform DER"),
                     req.certRequest.der);
        }
        Check.done();
    }
}
