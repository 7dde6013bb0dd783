// Threads that start at one moment, so that their first calls on objects
// they share meet.
#ifndef TOGETHER_H
#define TOGETHER_H

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace together {

// Runs body(i) for i below n, each on its own thread, all released at once.
inline void run(int n, const std::function<void(int)>& body) {
    std::atomic<int> ready(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < n) std::this_thread::yield();
            body(i);
        });
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace together

#endif
