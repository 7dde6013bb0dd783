// elfrename LIB OLD=NEW...: gives exported symbols of a built library names
// the linker cannot make (a stdcall name such as "_f@4" reads to it as a
// symbol with a version). Each new name has the length of its old one, so
// the string tables keep their layout; the SysV hash table is rebuilt, and a
// library with a GNU hash table is refused, since its symbol order hangs on
// the names.
#include <elf.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

std::uint32_t sysv_hash(const char* name) {
    std::uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h = (h << 4) + *p;
        std::uint32_t g = h & 0xf0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

struct Image {
    std::vector<char> bytes;
    const Elf64_Ehdr* header() const { return reinterpret_cast<const Elf64_Ehdr*>(bytes.data()); }
    Elf64_Shdr* section(int i) {
        return reinterpret_cast<Elf64_Shdr*>(bytes.data() + header()->e_shoff +
                                             i * header()->e_shentsize);
    }
    bool inside(std::uint64_t offset, std::uint64_t size) const {
        return offset <= bytes.size() && size <= bytes.size() - offset;
    }
};

// Renames in one symbol table; the number of symbols renamed.
int rename_in(Image& img, int table, const std::vector<std::pair<std::string, std::string>>& names) {
    Elf64_Shdr* syms = img.section(table);
    Elf64_Shdr* strs = img.section(static_cast<int>(syms->sh_link));
    if (!img.inside(syms->sh_offset, syms->sh_size) || !img.inside(strs->sh_offset, strs->sh_size))
        return -1;
    auto* sym = reinterpret_cast<Elf64_Sym*>(img.bytes.data() + syms->sh_offset);
    char* text = img.bytes.data() + strs->sh_offset;
    int done = 0;
    for (std::size_t i = 0; i < syms->sh_size / sizeof(Elf64_Sym); ++i) {
        if (sym[i].st_name >= strs->sh_size)
            continue;
        char* name = text + sym[i].st_name;
        for (const auto& n : names) {
            if (std::strncmp(name, n.first.c_str(), strs->sh_size - sym[i].st_name) == 0) {
                std::memcpy(name, n.second.data(), n.second.size());
                ++done;
            } else if (std::strncmp(name, n.second.c_str(), strs->sh_size - sym[i].st_name) == 0) {
                ++done;  // renamed by an earlier run
            }
        }
    }
    return done;
}

bool rebuild_hash(Image& img, int hash, int dynsym) {
    Elf64_Shdr* h = img.section(hash);
    Elf64_Shdr* syms = img.section(dynsym);
    Elf64_Shdr* strs = img.section(static_cast<int>(syms->sh_link));
    if (!img.inside(h->sh_offset, h->sh_size) || h->sh_size < 8)
        return false;
    auto* words = reinterpret_cast<std::uint32_t*>(img.bytes.data() + h->sh_offset);
    std::uint32_t nbucket = words[0], nchain = words[1];
    if (nbucket == 0 || (2ull + nbucket + nchain) * 4 > h->sh_size ||
        nchain != syms->sh_size / sizeof(Elf64_Sym))
        return false;
    std::uint32_t* bucket = words + 2;
    std::uint32_t* chain = bucket + nbucket;
    std::memset(bucket, 0, 4ull * (nbucket + nchain));
    auto* sym = reinterpret_cast<const Elf64_Sym*>(img.bytes.data() + syms->sh_offset);
    const char* text = img.bytes.data() + strs->sh_offset;
    for (std::uint32_t i = nchain; i-- > 1;) {
        std::uint32_t b = sysv_hash(text + sym[i].st_name) % nbucket;
        chain[i] = bucket[b];
        bucket[b] = i;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: elfrename LIB OLD=NEW...\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> names;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::size_t eq = arg.find('=');
        if (eq == std::string::npos || arg.size() - eq - 1 != eq) {
            std::fprintf(stderr, "elfrename: %s: the names must be of one length\n", argv[i]);
            return 2;
        }
        names.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
    Image img;
    {
        std::ifstream in(argv[1], std::ios::binary);
        img.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (img.bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(img.bytes.data(), ELFMAG, SELFMAG) ||
        img.header()->e_ident[EI_CLASS] != ELFCLASS64 ||
        !img.inside(img.header()->e_shoff,
                    std::uint64_t(img.header()->e_shnum) * img.header()->e_shentsize)) {
        std::fprintf(stderr, "elfrename: %s: not a 64-bit ELF file\n", argv[1]);
        return 1;
    }
    int dynsym = -1, hash = -1, symtab = -1;
    for (int i = 0; i < img.header()->e_shnum; ++i) {
        switch (img.section(i)->sh_type) {
            case SHT_DYNSYM:
                dynsym = i;
                break;
            case SHT_HASH:
                hash = i;
                break;
            case SHT_SYMTAB:
                symtab = i;
                break;
            case SHT_GNU_HASH:
                std::fprintf(stderr, "elfrename: %s: link with --hash-style=sysv\n", argv[1]);
                return 1;
        }
    }
    if (dynsym < 0 || hash < 0) {
        std::fprintf(stderr, "elfrename: %s: no dynamic symbols\n", argv[1]);
        return 1;
    }
    if (rename_in(img, dynsym, names) != static_cast<int>(names.size()) ||
        !rebuild_hash(img, hash, dynsym)) {
        std::fprintf(stderr, "elfrename: %s: the symbols are not all exported\n", argv[1]);
        return 1;
    }
    if (symtab >= 0)
        rename_in(img, symtab, names);
    std::string tmp = std::string(argv[1]) + ".renaming";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(img.bytes.data(), static_cast<std::streamsize>(img.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "elfrename: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    struct stat st;
    if (stat(argv[1], &st) == 0)
        chmod(tmp.c_str(), st.st_mode & 07777);
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror("elfrename");
        return 1;
    }
    return 0;
}
