// Helpers of the core's tests: a sink that keeps what it was given, and a
// store made from pairs.
#ifndef QVL_TEST_QVLTEST_H
#define QVL_TEST_QVLTEST_H

#include <cstdlib>
#include <cstring>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qvlprops.h"
#include "qvlrecords.h"

class Capture {
public:
    explicit Capture(int mask = 15) : sink_{1, nullptr, mask, nullptr, &Capture::write} {
        registry()[&sink_] = this;
    }
    ~Capture() { registry().erase(&sink_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    qvl_logger* sink() { return &sink_; }
    const std::vector<std::pair<int, std::string>>& records() const { return records_; }
    std::string text() const {
        std::string all;
        for (const auto& r : records_) all += r.second;
        return all;
    }
    void clear() { records_.clear(); }

private:
    static std::map<const qvl_logger*, Capture*>& registry() {
        static std::map<const qvl_logger*, Capture*> r;
        return r;
    }
    static void write(qvl_logger* sink, int level, const char* text) {
        auto it = registry().find(sink);
        if (it != registry().end())
            it->second->records_.emplace_back(level, text ? text : "");
    }

    qvl_logger sink_;
    std::vector<std::pair<int, std::string>> records_;
};

// Matches text against a shape: "{A}" an upper-case letter, "{a}" a lower-case
// one, "{9}" a digit, "{x}" a lower-case hexadecimal digit, "{x+}" one or more
// of them; every other character stands for itself.
inline bool shape_match(const std::string& text, const std::string& shape) {
    size_t t = 0;
    for (size_t s = 0; s < shape.size();) {
        auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
        if (shape.compare(s, 4, "{x+}") == 0) {
            size_t start = t;
            while (t < text.size() && is_hex(text[t])) ++t;
            if (t == start)
                return false;
            s += 4;
            continue;
        }
        if (shape[s] == '{' && s + 2 < shape.size() && shape[s + 2] == '}') {
            if (t >= text.size())
                return false;
            char c = text[t++];
            switch (shape[s + 1]) {
                case 'A':
                    if (c < 'A' || c > 'Z')
                        return false;
                    break;
                case 'a':
                    if (c < 'a' || c > 'z')
                        return false;
                    break;
                case '9':
                    if (c < '0' || c > '9')
                        return false;
                    break;
                case 'x':
                    if (!is_hex(c))
                        return false;
                    break;
                default:
                    return false;
            }
            s += 3;
            continue;
        }
        if (t >= text.size() || text[t] != shape[s])
            return false;
        ++t;
        ++s;
    }
    return t == text.size();
}

// A store holding the pairs in order (the caller destroys it).
inline qvl_props* make_store(const std::vector<std::pair<std::string, std::string>>& pairs) {
    qvl_props* store = nullptr;
    qvl_props empty = {nullptr, nullptr, 0, 0, 0};
    create_props_from_dst(&store, &empty, nullptr);
    for (const auto& p : pairs) {
        int at = store->count;
        set_property(store, ("\x01" + std::to_string(at)).c_str(), p.second.c_str(), nullptr);
        std::free(store->keys[at]);
        store->keys[at] = strdup(p.first.c_str());
    }
    return store;
}

#endif
