// A log sink that many request threads may write to at once.
#ifndef LINK_TEST_LINKTESTLOG_H
#define LINK_TEST_LINKTESTLOG_H

#include <map>
#include <mutex>
#include <string>

#include "qvlrecords.h"

class SharedLog {
public:
    SharedLog() : sink_{1, nullptr, 15, nullptr, &SharedLog::write} {
        std::lock_guard<std::mutex> g(registry_lock());
        registry()[&sink_] = this;
    }
    ~SharedLog() {
        std::lock_guard<std::mutex> g(registry_lock());
        registry().erase(&sink_);
    }
    SharedLog(const SharedLog&) = delete;
    SharedLog& operator=(const SharedLog&) = delete;

    qvl_logger* sink() { return &sink_; }
    std::string text() {
        std::lock_guard<std::mutex> g(lock_);
        return text_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        text_.clear();
    }

private:
    static std::mutex& registry_lock() {
        static std::mutex m;
        return m;
    }
    static std::map<const qvl_logger*, SharedLog*>& registry() {
        static std::map<const qvl_logger*, SharedLog*> r;
        return r;
    }
    static void write(qvl_logger* sink, int, const char* text) {
        SharedLog* log = nullptr;
        {
            std::lock_guard<std::mutex> g(registry_lock());
            auto it = registry().find(sink);
            if (it != registry().end())
                log = it->second;
        }
        if (log) {
            std::lock_guard<std::mutex> g(log->lock_);
            log->text_ += text ? text : "";
        }
    }

    qvl_logger sink_;
    std::mutex lock_;
    std::string text_;
};

#endif
