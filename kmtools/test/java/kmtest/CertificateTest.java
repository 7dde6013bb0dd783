package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabase;
import com.orvo.pyx.certdesk.basic.DNItem;
import com.orvo.pyx.certdesk.basic.KeyItem;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/** Self-signed keys, requests, issuing, storing, receiving, renewing, inserting and deleting. */
public final class CertificateTest {
    private static final String P = "Cert-pw1";

    static DNItem dn(String cn, String c) {
        return new DNItem(cn, null, null, null, null, null, c, null, null);
    }

    static byte[] bytes(String file) throws Exception {
        return Files.readAllBytes(Path.of(file));
    }

    static String text(byte[] b) {
        return new String(b, StandardCharsets.UTF_8);
    }

    public static void main(String[] args) throws Exception {
        Check.load();
        CMSKeyDatabase db = new CMSKeyDatabase();
        String kdb = Check.file("c.kdb");
        Check.eq("create", 0, db.c_CreateNewKeyDb(kdb, P, 0));

        String root = Check.file("root.arm");
        Check.eq("self-signed", 0, db.c_CreateNewSelfSigedCertificate(
                kdb, P, 0, "root", true, 1024, dn("Root CA", "DE"), 365, root, true));
        String subject = text(Check.run("openssl", "x509", "-in", root, "-noout", "-subject"));
        Check.eq("self-signed subject", "subject=C = DE, CN = Root CA\n", subject);
        Check.eq("self-signed without a file", 0, db.c_CreateNewSelfSigedCertificate(
                kdb, P, 2, "nofile", false, 1024, dn("No file", "DE"), 30, null, false));

        String leafReq = Check.file("leaf.arm");
        Check.eq("request", 0, db.c_CreateNewCertRequest(
                kdb, P, "leaf", 1024, dn("Leaf", "FR"), leafReq, true));
        Check.eq("request verifies", 0,
                 Check.exitOf("openssl", "req", "-in", leafReq, "-verify", "-noout"));

        String leafCert = Check.file("leaf.cer");
        Check.eq("issue", 0, db.c_IssueCertificate(
                kdb, P, "root", 2, "0x0102", 30, leafReq, leafCert, true));
        Check.eq("issued verifies", "OK", text(Check.run(
                "openssl", "verify", "-CAfile", root, leafCert)).replaceAll(".*: ", "").trim());
        String serial = text(Check.run("openssl", "x509", "-in", leafCert, "-noout", "-serial"));
        Check.eq("issued serial", "serial=0102\n", serial);

        // A request of ours signed by an outside CA, stored and received.
        String caKey = Check.file("ca.key");
        String caPem = Check.file("ca.pem");
        String caDer = Check.file("ca.der");
        Check.run("openssl", "req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", caKey,
                  "-out", caPem, "-days", "30", "-subj", "/CN=Outside CA/C=US", "-sha1",
                  "-addext", "basicConstraints=critical,CA:true");
        Check.run("openssl", "x509", "-in", caPem, "-outform", "DER", "-out", caDer);
        String outReq = Check.file("out.arm");
        Check.eq("outside request", 0, db.c_CreateNewCertRequest(
                kdb, P, "outside", 1024, dn("Outside leaf", "US"), outReq, true));
        String outPem = Check.file("out.pem");
        String outDer = Check.file("out.der");
        Check.run("openssl", "x509", "-req", "-in", outReq, "-CA", caPem, "-CAkey", caKey,
                  "-set_serial", "7", "-days", "10", "-sha1", "-out", outPem);
        Check.run("openssl", "x509", "-in", outPem, "-outform", "DER", "-out", outDer);
        Check.eq("store CA from DER", 0, db.c_AddCaCert(kdb, P, "outside ca", caDer, false));
        Check.eq("receive from armour", 0, db.c_ReceiveCert(kdb, P, outPem, true, false));
        KeyItem received = db.c_GetKeyItemByLabel(kdb, P, "outside", false);
        Check.yes("received key has its certificate",
                  received != null && received.certificates != null
                          && received.certificates.length >= 1);
        Check.yes("request is gone", db.c_GetKeyItemByLabel(kdb, P, "outside", true) == null);

        String ca2Key = Check.file("ca2.key");
        String ca2Pem = Check.file("ca2.pem");
        Check.run("openssl", "req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", ca2Key,
                  "-out", ca2Pem, "-days", "30", "-subj", "/CN=Second CA/C=US", "-sha1",
                  "-addext", "basicConstraints=critical,CA:true");
        Check.eq("store CA from armour", 0, db.c_AddCaCert(kdb, P, "second ca", ca2Pem, true));
        Check.eq("unreadable CA file", 79,
                 db.c_AddCaCert(kdb, P, "x", Check.file("missing.der"), false));

        // Extraction.
        String again = Check.file("leaf2.arm");
        Check.eq("extract request", 0, db.c_ExtractCertReq(kdb, P, "leaf", again));
        Check.eq("extracted request verifies", 0,
                 Check.exitOf("openssl", "req", "-in", again, "-verify", "-noout"));

        // Renewal: a new certificate for the key that has one.
        // Its validity must begin a second after the first one's.
        Thread.sleep(1100);
        String renewPem = Check.file("renew.pem");
        Check.run("openssl", "x509", "-req", "-in", outReq, "-CA", caPem, "-CAkey", caKey,
                  "-set_serial", "8", "-days", "20", "-sha1", "-out", renewPem);
        byte[] renew = Check.run("openssl", "x509", "-in", renewPem, "-outform", "DER");
        byte[] leafDer = Check.run("openssl", "x509", "-in", leafCert, "-outform", "DER");
        Check.yes("is a renewal", db.c_CheckCertAsRenewal(kdb, P, renew.length, renew));
        Check.yes("request's certificate is no renewal",
                  !db.c_CheckCertAsRenewal(kdb, P, leafDer.length, leafDer));
        Check.eq("renew", 0, db.c_RenewCert(kdb, P, renew.length, renew));
        Check.yes("renewal with a length mismatch is refused",
                  db.c_RenewCert(kdb, P, renew.length + 1, renew) != 0);

        // Inserting outside keys.
        String insKey = Check.file("ins.key");
        String insPem = Check.file("ins.pem");
        Check.run("openssl", "req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", insKey,
                  "-out", insPem, "-days", "30", "-subj", "/CN=Inserted/C=US", "-sha1");
        byte[] insCert = Check.run("openssl", "x509", "-in", insPem, "-outform", "DER");
        byte[] epki = Check.run("openssl", "pkcs8", "-topk8", "-v1", "PBE-MD5-DES", "-in", insKey,
                                "-passout", "pass:" + P, "-outform", "DER", "-provider", "legacy",
                                "-provider", "default");
        byte[] insReq = Check.run("openssl", "req", "-new", "-key", insKey, "-subj",
                                  "/CN=Inserted request/C=US", "-outform", "DER");
        Check.eq("insert key", 0, db.c_InsertKey(kdb, P, "inserted", insCert.length, insCert,
                                                  epki.length, epki, false, false));
        Check.yes("inserted key present", db.c_IsPrivateKeyPresent(kdb, P, "inserted"));
        String alonePem = Check.file("alone.pem");
        Check.run("openssl", "req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout",
                  Check.file("alone.key"), "-out", alonePem, "-days", "30", "-subj",
                  "/CN=Alone/C=US", "-sha1");
        byte[] alone = Check.run("openssl", "x509", "-in", alonePem, "-outform", "DER");
        Check.eq("insert a certificate without key", 0,
                 db.c_InsertKey(kdb, P, "alone", alone.length, alone, 0, epki, true, false));
        Check.yes("no key with it", !db.c_IsPrivateKeyPresent(kdb, P, "alone"));
        Check.eq("insert request key", 0, db.c_InsertReqKey(kdb, P, "insreq", insReq.length,
                                                             insReq, epki.length, epki));
        Check.yes("request key there", db.c_GetKeyItemByLabel(kdb, P, "insreq", true) != null);

        // Trust and default.
        Check.eq("distrust", 0, db.c_SetKeyTrust(kdb, P, "outside ca", false));
        KeyItem ca = db.c_GetKeyItemByLabel(kdb, P, "outside ca", false);
        Check.yes("distrusted", ca != null && !ca.isTrusted);
        Check.eq("trust", 0, db.c_SetKeyTrust(kdb, P, "outside ca", true));
        Check.eq("set default", 0, db.c_SetDefaultKey(kdb, P, "outside"));
        KeyItem def = db.c_GetDefaultKeyItem(kdb, P);
        Check.eq("default label", "outside", def == null ? null : def.label);
        Check.yes("default flag", def != null && def.isDefault);

        // Deleting.
        Check.eq("delete key", 0, db.c_DeleteKeyByLabel(kdb, P, "inserted", false));
        Check.yes("deleted", db.c_GetKeyItemByLabel(kdb, P, "inserted", false) == null);
        Check.eq("delete request", 0, db.c_DeleteKeyByLabel(kdb, P, "insreq", true));
        Check.yes("request deleted", db.c_GetKeyItemByLabel(kdb, P, "insreq", true) == null);

        // The issued certificate received from DER: the request becomes a key.
        String leafDerFile = Check.file("leaf.der");
        Check.run("openssl", "x509", "-in", leafCert, "-outform", "DER", "-out", leafDerFile);
        Check.eq("receive from DER", 0, db.c_ReceiveCert(kdb, P, leafDerFile, false, false));
        KeyItem leaf = db.c_GetKeyItemByLabel(kdb, P, "leaf", false);
        Check.yes("received from DER", leaf != null && leaf.certificates != null);
        Check.done();
    }
}
