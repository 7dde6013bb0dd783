// The administration module's configuration reader: the bytes as a
// configuration file and one file it includes; tree, queries, one edit and
// the commit, whose text must read back to the same tree.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "adminconf.h"
#include "coreshim.h"
#include "workdir.h"

namespace {

const std::string& work_dir() {
    static const std::string dir = fuzzwork::make_dir("fuzz-adminconf", false);
    static const bool removed = (fuzzwork::remove_at_exit(&dir), true);
    (void)removed;
    return dir;
}

using fuzzwork::put;

// The tree without line numbers: new lines have none until read again.
std::string shape(const ac_obj* n) {
    std::string out;
    for (; n; n = n->next) {
        out += std::to_string(n->depth) + " " + n->path + " " + std::to_string(n->obj_class) + "\n";
        if (ac_is_container(n->obj_class))
            out += shape(n->first_child);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t cut = in.find('\0');
    std::string main_text = in.substr(0, cut);
    std::string inc_text = cut == std::string::npos ? "" : in.substr(cut + 1);
    const std::string& dir = work_dir();
    put(dir + "/httpd.conf", main_text + "\nInclude inc.conf\n");
    put(dir + "/inc.conf", inc_text);
    adminshim::log_lines().clear();

    std::string edited;
    {
        adminshim::AdminRequest s(work_dir());
        ac_obj* root = s.build();
        if (!root)
            return 0;
        request_rec* r = s.r;
        ac_obj_list* list = nullptr;
        ac_get_directives(r, root, &list, "&", "*", 'e');
        ac_get_directives(r, root, &list, "&vh=*&", "ServerName", 'f');
        ac_get_container(r, root, "&di=*&fi=*&");
        ac_view_row* rows = nullptr;
        ac_container_view_list(r, root, &rows);
        ac_reset_report();
        if (ac_insert_directive(r, root, "&", "Timeout 5", 0x04) != 0)
            return 0;
        if (ac_update_files(r, 0) != 0)
            return 0;
        edited = shape(root);
    }
    adminshim::AdminRequest again(work_dir());
    ac_obj* root = again.build();
    if (!root || shape(root) != edited)
        __builtin_trap();
    return 0;
}
