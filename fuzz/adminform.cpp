// The administration module's form processing: the bytes as a posted body,
// through the form-field table and then as the value of a field of each
// write handler of the table, committed into a temporary directory; the
// written files must read back as a tree.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "adminmod.h"
#include "coreshim.h"

namespace {

const char* const kConf =
    "ServerRoot /srv\nPort 80\nLoadModule a_module a.so\nUser u\nFastCgiIpcDir /ipc\n"
    "FastCgiServer /a\nAlias /a /x\nAllow from env=V\nSetEnvIf A b c=1\nCustomLog l common\n"
    "<VirtualHost *>\nServerName v\nDocumentRoot /d\n</VirtualHost>\n"
    "<Directory /d>\nOptions None\nAllow from all\n</Directory>\n";

// In memory where there is a tmpfs: every input commits a file per handler.
const std::string& work_dir() {
    static std::string dir = [] {
        char shm[] = "/dev/shm/fuzz-adminform-XXXXXX";
        if (const char* d = mkdtemp(shm))
            return std::string(d);
        char tmpl[] = "/tmp/fuzz-adminform-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    static const bool removed_at_exit = (std::atexit([] { std::filesystem::remove_all(dir); }), true);
    (void)removed_at_exit;
    return dir;
}

void put(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void reread(adminshim::AdminRequest& a) {
    ac_begin_request(&a.conf, "probe");
    ac_reset_report();
    if (!a.build())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    in = in.substr(0, in.find('\0'));
    const std::string& dir = work_dir();
    put(dir + "/httpd.conf", kConf);
    {
        adminshim::AdminRequest a(dir);
        ac_obj* root = a.build();
        if (!root)
            __builtin_trap();
        ac_state st;
        ac_read_cookies(a.r, &st);
        a.r->args = ap_pstrdup(a.r->pool, in.c_str());
        if (ac_process_form_data(a.r, root, &st, 1) == 0)
            reread(a);
    }
    // Each write handler once per input, on a row that the input picks, so
    // that every row of the table comes in turn.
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
        int i = static_cast<int>(row - ac_form_table);
        put(dir + "/httpd.conf", kConf);
        adminshim::AdminRequest a(dir);
        ac_obj* root = a.build();
        if (!root)
            __builtin_trap();
        ac_state st;
        ac_read_cookies(a.r, &st);
        st.cont = ap_pstrdup(a.r->pool, containers[i % 3]);
        // The bytes as this field's value, and as the whole body.
        a.r->args = ap_pstrcat(a.r->pool, row->name, "=", in.c_str(), nullptr);
        if (ac_write_field(a.r, root, row, &st) == 0 && ac_update_files(a.r, 1) == 0)
            reread(a);
    }
    return 0;
}
