package com.orvo.pyx.certdesk.basic;

import java.util.ArrayList;
import java.util.List;

/** Stand-in for the GUI's exception class: keeps the error names it is told. */
public class CMSKeyDatabaseException extends Exception {
    private static final long serialVersionUID = 1L;

    public static final List<Integer> codes = new ArrayList<>();
    public static final List<String> names = new ArrayList<>();
    /** A code at which addCMSErrCode answers false; 0 accepts every code. */
    public static int refuseAt = 0;

    public static native boolean c_BuildErrCodeNameTable();

    static boolean addCMSErrCode(int code, String name) {
        codes.add(code);
        names.add(name);
        return code != refuseAt;
    }
}
