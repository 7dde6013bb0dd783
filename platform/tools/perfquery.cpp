// perfquery [-q QUERY] [-n SAMPLES -i SECONDS] SERVICE: loads the service's
// performance library as the facility does and shows what it collects: each
// object, its instances and every counter by its installed name. With more
// than one sample, rate counters show the rate per second between the last two.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platperf.h"

using namespace pyxplat::perf;

namespace {

int usage() {
    std::fprintf(stderr, "usage: perfquery [-q QUERY] [-n SAMPLES -i SECONDS] SERVICE\n");
    return 2;
}

struct Counter {
    std::uint32_t nameIndex;
    std::uint32_t type;
    std::uint32_t size;
    std::uint64_t value;
};

struct Instance {
    std::string name;
    std::vector<Counter> counters;
};

struct Object {
    std::uint32_t nameIndex = 0;
    std::vector<Instance> instances;
};

template <typename T>
bool read_at(const std::vector<unsigned char>& b, std::size_t at, T* out) {
    if (at > b.size() || sizeof(T) > b.size() - at)
        return false;
    std::memcpy(out, b.data() + at, sizeof(T));
    return true;
}

std::string narrow(const std::vector<unsigned char>& b, std::size_t at, std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes && at + i + 1 < b.size(); i += 2) {
        unsigned unit = b[at + i] | (b[at + i + 1] << 8);
        if (unit == 0)
            break;
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return out;
}

// The counters of one counter block, by the object's definitions.
bool read_counters(const std::vector<unsigned char>& b, std::size_t block,
                   const std::vector<PERF_COUNTER_DEFINITION>& defs, std::vector<Counter>* out) {
    PERF_COUNTER_BLOCK cb;
    if (!read_at(b, block, &cb))
        return false;
    for (const PERF_COUNTER_DEFINITION& d : defs) {
        Counter c{d.CounterNameTitleIndex, d.CounterType, d.CounterSize, 0};
        if (d.CounterOffset + d.CounterSize > cb.ByteLength)
            return false;
        if (d.CounterSize == 4) {
            std::uint32_t v;
            if (!read_at(b, block + d.CounterOffset, &v))
                return false;
            c.value = v;
        } else if (d.CounterSize == 8) {
            if (!read_at(b, block + d.CounterOffset, &c.value))
                return false;
        }
        out->push_back(c);
    }
    return true;
}

bool decode(const std::vector<unsigned char>& b, std::uint32_t objects, std::vector<Object>* out) {
    std::size_t at = 0;
    for (std::uint32_t n = 0; n < objects; ++n) {
        PERF_OBJECT_TYPE o;
        if (!read_at(b, at, &o) || o.TotalByteLength > b.size() - at)
            return false;
        Object obj;
        obj.nameIndex = o.ObjectNameTitleIndex;
        std::vector<PERF_COUNTER_DEFINITION> defs;
        std::size_t d = at + o.HeaderLength;
        for (std::uint32_t i = 0; i < o.NumCounters; ++i) {
            PERF_COUNTER_DEFINITION def;
            if (!read_at(b, d, &def) || def.ByteLength == 0)
                return false;
            defs.push_back(def);
            d += def.ByteLength;
        }
        std::size_t p = at + o.DefinitionLength;
        for (std::int32_t k = 0; k < o.NumInstances; ++k) {
            PERF_INSTANCE_DEFINITION id;
            if (!read_at(b, p, &id))
                return false;
            Instance inst;
            inst.name = narrow(b, p + id.NameOffset, id.NameLength);
            PERF_COUNTER_BLOCK cb;
            if (!read_at(b, p + id.ByteLength, &cb) ||
                !read_counters(b, p + id.ByteLength, defs, &inst.counters))
                return false;
            p += id.ByteLength + cb.ByteLength;
            obj.instances.push_back(inst);
        }
        if (o.NumInstances < 0) {
            Instance whole;
            if (!read_counters(b, p, defs, &whole.counters))
                return false;
            obj.instances.push_back(whole);
        }
        out->push_back(obj);
        at += o.TotalByteLength;
    }
    return true;
}

std::string text(const std::map<std::uint32_t, std::string>& names, std::uint32_t index) {
    auto it = names.find(index);
    return it != names.end() ? it->second : "#" + std::to_string(index);
}

}  // namespace

int main(int argc, char** argv) {
    std::string query = "Global";
    int samples = 1;
    double seconds = 1;
    int opt;
    while ((opt = getopt(argc, argv, "q:n:i:")) != -1) {
        switch (opt) {
            case 'q':
                query = optarg;
                break;
            case 'n':
                samples = std::atoi(optarg);
                break;
            case 'i':
                seconds = std::atof(optarg);
                break;
            default:
                return usage();
        }
    }
    if (optind + 1 != argc || samples < 1 || seconds < 0)
        return usage();
    std::string message;
    Provider* provider = nullptr;
    if (int rc = provider_open(argv[optind], &provider, &message)) {
        std::fprintf(stderr, "perfquery: %s (error %d)\n", message.c_str(), rc);
        return 1;
    }
    std::vector<Object> previous, current;
    auto taken = std::chrono::steady_clock::now();
    double elapsed = 0;
    for (int s = 0; s < samples; ++s) {
        if (s > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            auto now = std::chrono::steady_clock::now();
            elapsed = std::chrono::duration<double>(now - taken).count();
            taken = now;
        }
        std::vector<unsigned char> block;
        std::uint32_t objects = 0;
        if (int rc = provider_collect(provider, query, &block, &objects)) {
            std::fprintf(stderr, "perfquery: Collect answered %d\n", rc);
            provider_close(provider);
            return 1;
        }
        previous.swap(current);
        current.clear();
        if (!decode(block, objects, &current)) {
            std::fprintf(stderr, "perfquery: the block of %zu bytes does not decode\n",
                         block.size());
            provider_close(provider);
            return 1;
        }
    }
    provider_close(provider);

    std::map<std::uint32_t, std::string> names = counter_texts(false);
    if (current.empty())
        std::printf("no objects\n");
    for (std::size_t o = 0; o < current.size(); ++o) {
        const Object& obj = current[o];
        std::printf("object %s\n", text(names, obj.nameIndex).c_str());
        for (std::size_t k = 0; k < obj.instances.size(); ++k) {
            const Instance& inst = obj.instances[k];
            std::printf("  instance %s\n", inst.name.c_str());
            const Instance* before = nullptr;
            if (samples > 1 && o < previous.size())
                for (const Instance& p : previous[o].instances)
                    if (p.name == inst.name)
                        before = &p;
            for (std::size_t c = 0; c < inst.counters.size(); ++c) {
                const Counter& counter = inst.counters[c];
                std::string name = text(names, counter.nameIndex);
                if (counter.type == PERF_COUNTER_COUNTER && before && elapsed > 0 &&
                    c < before->counters.size()) {
                    // A 32-bit counter may have wrapped in between.
                    std::uint64_t delta = counter.value - before->counters[c].value;
                    if (counter.size == 4)
                        delta &= 0xFFFFFFFFu;
                    std::printf("    %s: %.2f per second\n", name.c_str(),
                                static_cast<double>(delta) / elapsed);
                } else {
                    std::printf("    %s: %llu\n", name.c_str(),
                                static_cast<unsigned long long>(counter.value));
                }
            }
        }
    }
    return 0;
}
