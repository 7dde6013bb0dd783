// A message library for the event-log tests.
#include <cstdint>

struct Entry {
    std::uint32_t id;
    const char* text;
};

extern "C" __attribute__((visibility("default"))) const Entry pyx_message_table[] = {
    {0x40000001u, "Probe\r\nstarted %1 on %2\r\n"},
    {0xC0000002u, "Probe\r\nfailed 100%% of %3\r\n"},
    {0, nullptr},
};
