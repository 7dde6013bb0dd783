// The administration module's form processing: the bytes as a posted body,
// through the form-field table and then as the value of a field of each
// write handler of the table, committed into a temporary directory; the
// written files must read back as a tree.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adminmod.h"
#include "coreshim.h"
#include "workdir.h"

namespace {

const char* const kConf =
    "ServerRoot /srv\nPort 80\nLoadModule a_module a.so\nUser u\nFastCgiIpcDir /ipc\n"
    "FastCgiServer /a\nAlias /a /x\nAllow from env=V\nSetEnvIf A b c=1\nCustomLog l common\n"
    "<VirtualHost *>\nServerName v\nDocumentRoot /d\n</VirtualHost>\n"
    "<Directory /d>\nOptions None\nAllow from all\n</Directory>\n";

const std::string& work_dir() {
    static const std::string dir = fuzzwork::make_dir("fuzz-adminform", true);
    static const bool removed = (fuzzwork::remove_at_exit(&dir), true);
    (void)removed;
    return dir;
}

using fuzzwork::put;

// A fresh file and request; step applies the posted text to the tree and
// answers 0 when it was committed, after which the files must read back.
template <typename Step>
void with_fresh_tree(const std::string& args, const char* cont, Step step) {
    const std::string& dir = work_dir();
    put(dir + "/httpd.conf", kConf);
    adminshim::AdminRequest a(dir);
    ac_obj* root = a.build();
    if (!root)
        __builtin_trap();
    ac_state st;
    ac_read_cookies(a.r, &st);
    st.cont = ap_pstrdup(a.r->pool, cont);
    a.r->args = ap_pstrdup(a.r->pool, args.c_str());
    if (step(a.r, root, &st) != 0)
        return;
    ac_begin_request(&a.conf, "probe");
    ac_reset_report();
    if (!a.build())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    in = in.substr(0, in.find('\0'));
    with_fresh_tree(in, "&", [](request_rec* r, ac_obj* root, ac_state* st) {
        return ac_process_form_data(r, root, st, 1);
    });
    // Each write handler once per input, on a row that the input picks, so
    // that every row of the table comes in turn; the bytes as that field's value.
    static const char* const containers[] = {"&", "&vh=* (v)&", "&di=/d&"};
    size_t pick = std::hash<std::string>()(in);
    for (int kind = AC_W_NONE + 1; kind < AC_W_COUNT; ++kind) {
        std::vector<const ac_form_field*> rows;
        for (const ac_form_field& f : ac_form_table)
            if (f.write == kind)
                rows.push_back(&f);
        if (rows.empty())
            continue;
        const ac_form_field* row = rows[pick % rows.size()];
        with_fresh_tree(std::string(row->name) + "=" + in, containers[(row - ac_form_table) % 3],
                        [row](request_rec* r, ac_obj* root, ac_state* st) {
                            if (ac_write_field(r, root, row, st) != 0)
                                return -1;
                            return ac_update_files(r, 1);
                        });
    }
    return 0;
}
