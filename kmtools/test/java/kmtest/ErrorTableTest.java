package kmtest;

import com.orvo.pyx.certdesk.basic.CMSKeyDatabaseException;

/** The error-name table the GUI's exception class is given. */
public final class ErrorTableTest {
    public static void main(String[] args) throws Exception {
        Check.load();
        Check.yes("whole table", CMSKeyDatabaseException.c_BuildErrCodeNameTable());
        Check.eq("calls", 124, CMSKeyDatabaseException.codes.size());
        for (int i = 0; i < CMSKeyDatabaseException.codes.size(); ++i)
            Check.eq("code order " + i, i + 1, CMSKeyDatabaseException.codes.get(i));
        String[][] names = {
            {"1", "PYXKM_ERR_UNKNOWN"},
            {"9", "PYXKM_ERR_DATABASE_ALREADY_EXISTS"},
            {"57", "PYXKM_ERR_PARAMETER"},
            {"62", "PYXKM_ERR_PASSWORD_EXPIRATION_TIME"},
            {"79", "PYXKM_ERR_FILE_OPEN_TO_READ"},
            {"108", "PYXKM_ERR_INVALID_DN_INPUT"},
            {"124", "PYXKM_ERR_PWD_NO_CONTROL_KEY"},
        };
        for (String[] row : names) {
            int code = Integer.parseInt(row[0]);
            Check.eq("name of " + code, row[1], CMSKeyDatabaseException.names.get(code - 1));
        }
        for (String name : CMSKeyDatabaseException.names)
            Check.yes("prefix of " + name, name.startsWith("PYXKM_ERR_"));

        CMSKeyDatabaseException.codes.clear();
        CMSKeyDatabaseException.names.clear();
        CMSKeyDatabaseException.refuseAt = 5;
        Check.yes("refused at 5", !CMSKeyDatabaseException.c_BuildErrCodeNameTable());
        Check.eq("calls up to the refusal", 5, CMSKeyDatabaseException.codes.size());
        Check.done();
    }
}
