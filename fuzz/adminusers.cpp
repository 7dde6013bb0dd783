// The user, digest and group pages: the bytes as a password, digest and
// group file shown as page rows, and as the posted arrays that rewrite those
// files and rename users. A written password or digest file holds one
// "name:hash" or "name:realm:hash" record a line, never an empty hash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "adminmod.h"
#include "coreshim.h"
#include "workdir.h"

namespace {

const std::string& work_dir() {
    static const std::string dir = fuzzwork::make_dir("fuzz-adminusers", true);
    static const bool removed = (fuzzwork::remove_at_exit(&dir), true);
    (void)removed;
    return dir;
}

std::string form_escape(const std::string& v) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : v) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Every record of a written file: the fields it must have, none empty where a hash goes.
void check_written(const std::string& path, int colons) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            __builtin_trap();  // every record ends its line
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t count = 0;
        for (char c : line) count += c == ':';
        if (count == 0)
            continue;  // a short item written as it stood
        size_t first = line.find(':');
        if (first == 0 || count < static_cast<size_t>(colons))
            __builtin_trap();
        if (colons == 1 ? line.size() == first + 1 : line.back() == ':')
            __builtin_trap();
    }
}

void run(const std::string& file_bytes, const std::string& field, const std::string& value,
         const char* cont, bool digest) {
    const std::string& dir = work_dir();
    fuzzwork::put(dir + "/users", file_bytes);
    fuzzwork::put(dir + "/groups", file_bytes);
    fuzzwork::put(dir + "/httpd.conf",
                  "ServerRoot " + dir +
                      "\n<Directory /d>\nAuthType Digest\nAuthName r\nAuthUserFile users\n"
                      "AuthDigestFile users\nAuthGroupFile groups\nRequire user a b\n"
                      "Require group staff\n</Directory>\n");
    adminshim::AdminRequest a(dir);
    ac_obj* root = a.build();
    if (!root)
        __builtin_trap();
    ac_state st{};
    st.cont = ap_pstrdup(a.r->pool, cont);
    st.root = ap_pstrdup(a.r->pool, "probe");
    std::string args =
        "muauthuserfile=users%7Cusers&mgauthgroupfile=groups%7Cgroups"
        "&mgauthuserfile=users%7Cusers&uadisplayrealm=&uadisplayfile="
        "&gcdisplayfile=&mufiletype=" +
        std::string(digest ? "digest%7Cdigest" : "basic%7Cbasic") + "&" + field + "=" +
        form_escape(value);
    a.r->args = ap_pstrdup(a.r->pool, args.c_str());
    a.r->method_number = M_POST;
    for (const char* shown :
         {"muusernames", "mudigestusernames", "mggroupnames", "uausernames", "gcgroupnames"}) {
        adminshim::fake_response().body.clear();
        ac_display_field(a.r, root, ac_find_form_field(shown), &st);
    }
    const ac_form_field* row = ac_find_form_field(field.c_str());
    if (ac_write_field(a.r, root, row, &st) == 0) {
        if (field == "muusernames")
            check_written(dir + "/users", 1);
        else if (field == "mudigestusernames")
            check_written(dir + "/users", 2);
        ac_update_files(a.r, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    // The bytes before the first NUL are the file; all of them the posted value.
    std::string file = in.substr(0, in.find('\0'));
    std::string value = in;
    for (char& c : value)
        if (c == '\0')
            c = ' ';
    static const char* const fields[] = {"muusernames",           "mudigestusernames",
                                         "mggroupnames",          "muorigusernames",
                                         "muorigdigestusernames", "mgoriggroupnames"};
    for (const char* f : fields) {
        bool digest = std::strstr(f, "digest") != nullptr;
        run(file, f, value, "&di=/d&", digest);
    }
    return 0;
}
