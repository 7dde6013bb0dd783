package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabase;
import java.nio.file.Files;
import java.nio.file.Path;

/** Creating, opening, re-keying and stashing key databases. */
public final class DatabaseTest {
    private static final String PWD = "Db-pass1";

    /** Java milliseconds and the expiry the library stores (0 for none). */
    private static final class Expiry {
        final String name;
        final long millis;
        final long seconds;

        Expiry(String name, long millis, long seconds) {
            this.name = name;
            this.millis = millis;
            this.seconds = seconds;
        }
    }

    public static void main(String[] args) throws Exception {
        Check.load();
        CMSKeyDatabase db = new CMSKeyDatabase();

        String kdb = Check.file("a.kdb");
        Check.eq("create", 0, db.c_CreateNewKeyDb(kdb, PWD, 0));
        Check.eq("second create", 9, db.c_CreateNewKeyDb(kdb, PWD, 0));
        Check.eq("open", 0, db.c_OpenKeyDb(kdb, PWD));
        Check.eq("wrong password", 16, db.c_OpenKeyDb(kdb, "Wrong-p9"));
        Check.eq("open after a refusal", 0, db.c_OpenKeyDb(kdb, PWD));

        Check.yes("change password", db.c_ChangeKeyDbPwd(kdb, PWD, "New-pass2", 0));
        Check.eq("old password refused", 16, db.c_OpenKeyDb(kdb, PWD));
        Check.eq("new password opens", 0, db.c_OpenKeyDb(kdb, "New-pass2"));
        Check.yes("change with a wrong old password",
                  !db.c_ChangeKeyDbPwd(kdb, "Wrong-p9", "Other-pw3", 0));

        Check.yes("stash", db.c_StashKeyDbPwd(kdb, "New-pass2"));
        Path sth = Check.tmp().resolve("a.sth");
        Check.yes("stash file exists", Files.exists(sth));
        if (Files.exists(sth))
            Check.eq("stash file size", 129L, Files.size(sth));

        Expiry[] cases = {
            new Expiry("1999 ms is 1 s", 1999, 1),
            new Expiry("-1999 ms is none", -1999, 0),
            new Expiry("low 32 bits of (2^32 + 5) s", (4294967296L + 5) * 1000, 5),
            new Expiry("2^31 s is negative in 32 bits", 2147483648L * 1000, 0),
        };
        int i = 0;
        for (Expiry c : cases) {
            String name = Check.file("e" + i++ + ".kdb");
            Check.eq(c.name + ": create", 0, db.c_CreateNewKeyDb(name, PWD, c.millis));
            Check.eq(c.name + ": stored expiry", c.seconds, KmProbe.expireTime(name, PWD));
        }
        // An expiry of one second has passed two seconds later.
        Thread.sleep(2100);
        Check.eq("expired password", 62, db.c_OpenKeyDb(Check.file("e0.kdb"), PWD));
        Check.eq("no expiry opens", 0, db.c_OpenKeyDb(Check.file("e1.kdb"), PWD));
        Check.done();
    }
}
