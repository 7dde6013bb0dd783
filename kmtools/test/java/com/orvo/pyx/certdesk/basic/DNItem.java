package com.orvo.pyx.certdesk.basic;

import java.util.ArrayList;
import java.util.List;

/** Stand-in for the GUI's distinguished-name item. */
public class DNItem {
    public String cn;
    public String ou;
    public String o;
    public String l;
    public String s;
    public String pc;
    public String c;
    public String other;
    public byte[] der;
    public final List<String> optional = new ArrayList<>();

    public DNItem(String cn, String ou, String o, String l, String s, String pc, String c,
                  String other, byte[] der) {
        this.cn = cn;
        this.ou = ou;
        this.o = o;
        this.l = l;
        this.s = s;
        this.pc = pc;
        this.c = c;
        this.other = other;
        this.der = der;
    }

    public void addOptionalField(String value) {
        optional.add(value);
    }
}
