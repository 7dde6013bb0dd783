#include "zephexports.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace zephtest {

std::map<std::string, Export> exported_symbols(const std::string& file) {
    std::map<std::string, Export> out;
    const char* bin = std::getenv("PYX_TEST_BIN_DIR");
    if (!bin)
        return out;
    std::string command = std::string("readelf --dyn-syms -W ") + bin + "/" + file;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::vector<std::string> f;
        std::string w;
        while (in >> w)
            f.push_back(w);
        // Num: Value Size Type Bind Vis Ndx Name
        if (f.size() < 8 || f[0] == "Num:" || f[0].back() != ':' || f[6] == "UND" || f[6] == "ABS")
            continue;
        std::string name = f[7];
        Export e;
        e.type = f[3];
        e.size = std::strtoul(f[2].c_str(), nullptr, 0);
        std::size_t at = name.find('@');
        if (at != std::string::npos) {
            std::size_t v = name.find_first_not_of('@', at);
            e.version = name.substr(v);
            name.resize(at);
        }
        out[name] = e;
    }
    pclose(p);
    return out;
}

}  // namespace zephtest
