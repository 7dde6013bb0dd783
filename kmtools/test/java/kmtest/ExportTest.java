package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabase;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/** Exporting and importing keys: certificates, PFX files and key rings. */
public final class ExportTest {
    private static final String P = "Exp-pw1";

    public static void main(String[] args) throws Exception {
        Check.load();
        CMSKeyDatabase db = new CMSKeyDatabase();
        String kdb = Check.file("x.kdb");
        String arm = Check.file("mine.arm");
        Check.eq("create", 0, db.c_CreateNewKeyDb(kdb, P, 0));
        Check.eq("self-signed", 0, db.c_CreateNewSelfSigedCertificate(
                kdb, P, 0, "mine", true, 1024, CertificateTest.dn("Mine", "DE"), 30, arm, true));

        String der = Check.file("mine.der");
        Check.eq("extract certificate", 0, db.c_ExtractCert(kdb, P, "mine", der, false));
        Check.eq("extracted DER", Check.run("openssl", "x509", "-in", arm, "-outform", "DER"),
                 Files.readAllBytes(Path.of(der)));

        String pfx = Check.file("mine.pfx");
        Check.eq("export PFX", 0, db.c_ExportToPFXFile(kdb, P, pfx, "Pfx-pw1",
                                                       new String[] {"mine"}));
        String shown = new String(Check.run("openssl", "pkcs12", "-in", pfx, "-passin",
                                            "pass:Pfx-pw1", "-nokeys", "-legacy"),
                                  StandardCharsets.ISO_8859_1);
        Check.yes("PFX holds the certificate", shown.contains("CN = Mine"));
        String other = Check.file("y.kdb");
        Check.eq("create target", 0, db.c_CreateNewKeyDb(other, P, 0));
        Check.eq("import PFX", 0, db.c_ImportFromPFXFile(other, P, pfx, "Pfx-pw1"));
        CMSKeyDatabase imported = new CMSKeyDatabase();
        Check.eq("imported labels", 0, imported.c_BuildKeyLabelList(other, P));
        Check.yes("imported key", imported.keyLabels.size() >= 1);
        Check.eq("export with no labels", 0,
                 db.c_ExportToPFXFile(kdb, P, Check.file("all.pfx"), "Pfx-pw1", new String[0]));

        String kyr = Check.file("mine.kyr");
        Check.eq("to key ring", 0, db.c_Kdb2Kyr(kdb, P, kyr, "Kyr-pw1"));
        String back = Check.file("back.kdb");
        Check.eq("from key ring", 0, db.c_Kyr2Kdb(kyr, "Kyr-pw1", back, "Back-pw1"));
        CMSKeyDatabase before = new CMSKeyDatabase();
        CMSKeyDatabase after = new CMSKeyDatabase();
        Check.eq("labels before", 0, before.c_BuildKeyLabelList(kdb, P));
        Check.eq("labels after", 0, after.c_BuildKeyLabelList(back, "Back-pw1"));
        Check.yes("round trip keeps the labels", after.keyLabels.containsAll(before.keyLabels));
        Check.done();
    }
}
