// The administration page engine: the bytes as a page template through the
// scanner, its tags and expressions; commands off, includes below a fixture
// directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "acpage.h"
#include "adminmod.h"
#include "coreshim.h"
#include "workdir.h"

namespace {

const std::string& work_dir() {
    static const std::string dir = fuzzwork::make_dir("fuzz-adminssi", false);
    static const bool made = [] {
        fuzzwork::remove_at_exit(&dir);
        fuzzwork::put(dir + "/part.txt", "included\n");
        fuzzwork::put(dir + "/httpd.conf", "Port 80\nServerName fuzz\n");
        return true;
    }();
    (void)made;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = work_dir();
    std::string page = dir + "/page.html";
    fuzzwork::put(page, std::string(reinterpret_cast<const char*>(data), size));
    adminshim::log_lines().clear();
    adminshim::fake_response().body.clear();
    adminshim::AdminRequest s(dir);
    s.r->filename = ap_pstrdup(s.req.p, page.c_str());
    s.r->uri = ap_pstrdup(s.req.p, "/page.html");
    ap_table_set(s.r->subprocess_env, "QUERY_STRING", "a=1&b=$x");
    FILE* f = std::fopen(page.c_str(), "r");
    if (!f)
        return 0;
    ac_obj* root = s.build();
    ac_state st;
    ac_read_cookies(s.r, &st);
    ac_run_page(s.r, f, 1, root, &st);
    std::fclose(f);
    return 0;
}
