// acprobe: runs one operation of the configuration model on a target
// server's files and commits it, for scripts and manual checks.
//   acprobe [--allow DIR]... tree ROOT CONF
//   acprobe [--allow DIR]... insert ROOT CONF PATH FLAGS TEXT [ANCHOR...]
//   acprobe [--allow DIR]... create ROOT CONF PARENT CLASS ARGUMENT
//   acprobe [--allow DIR]... remove ROOT CONF PATH
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adminconf.h"
#include "coreshim.h"

namespace {

int usage() {
    std::fputs("usage: acprobe [--allow DIR]... tree ROOT CONF\n"
               "       acprobe [--allow DIR]... insert ROOT CONF PATH FLAGS TEXT [ANCHOR...]\n"
               "       acprobe [--allow DIR]... create ROOT CONF PARENT CLASS ARGUMENT\n"
               "       acprobe [--allow DIR]... remove ROOT CONF PATH\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> allowed;
    int i = 1;
    while (i + 1 < argc && std::strcmp(argv[i], "--allow") == 0) {
        allowed.push_back(argv[i + 1]);
        i += 2;
    }
    if (argc - i < 3)
        return usage();
    std::string op = argv[i];
    const char* server_root = argv[i + 1];
    const char* conf_name = argv[i + 2];
    char** rest = argv + i + 3;
    int nrest = argc - i - 3;
    if ((op == "tree" && nrest != 0) || (op == "insert" && nrest < 3) || (op == "create" && nrest != 3) ||
        (op == "remove" && nrest != 1) || (op != "tree" && op != "insert" && op != "create" && op != "remove"))
        return usage();

    adminshim::FakeRequest req;
    request_rec* r = &req.rec;
    admin_server_conf conf{};
    ac_admin_root root{};
    root.server_root = ap_os_canonical_filename(req.p, server_root);
    root.server_config = ap_pstrdup(req.p, conf_name);
    root.alias = ap_pstrdup(req.p, "probe");
    ac_allow_dir** tail = &root.allow_dirs;
    allowed.insert(allowed.begin(), server_root);
    for (const std::string& d : allowed) {
        *tail = static_cast<ac_allow_dir*>(ap_pcalloc(req.p, sizeof(ac_allow_dir)));
        (*tail)->path = ap_os_canonical_filename(req.p, d.c_str());
        (*tail)->deep = 1;
        tail = &(*tail)->next;
    }
    conf.roots = &root;
    ac_begin_request(&conf, "probe");
    ac_reset_report();

    bool ok = false;
    ac_obj* tree = ac_build_tree(r, root.server_root, conf_name, nullptr, nullptr);
    if (tree) {
        if (op == "tree") {
            std::fputs(adminshim::dump_tree(tree).c_str(), stdout);
            ok = true;
        } else if (op == "insert") {
            int flags = static_cast<int>(std::strtol(rest[1], nullptr, 0));
            ok = ac_insert_obj(r, tree, rest[0], rest[2], flags, rest + 3, nrest - 3) == 0;
        } else if (op == "create") {
            ok = ac_create_container(r, tree, rest[0], rest[1], rest[2]) != nullptr;
        } else {
            ac_obj* node = ac_get_container(r, tree, rest[0]);
            if (!node)
                ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, "acprobe", {rest[0]});
            ok = node && ac_remove_obj(node) == 0;
        }
        if (ok)
            ok = ac_update_files(r, 0) == 0;
    }
    const char* id = nullptr;
    const char* rop = nullptr;
    const char* text = nullptr;
    int severity = ac_get_report(req.p, &id, &rop, &text, 0);
    std::printf("report\t%d\t%s\t%s\t%s\n", severity, id, rop, text);
    return ok ? 0 : 1;
}
