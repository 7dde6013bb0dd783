// The administration service's boot properties file.
#ifndef BOOTPROPS_H
#define BOOTPROPS_H

#include <cstdint>
#include <optional>
#include <string>

namespace svcwarden {

constexpr std::size_t kMaxBootLine = 5199;
constexpr std::uint32_t kDefaultMaxWaitSeconds = 300;

struct ServiceBootConfig {
    std::optional<std::string> classPath;
    std::optional<std::string> javaProgram;
    std::string mainClass = "com.orvo.vko.sm.server.AdminServer";
    std::optional<std::string> childPath;
    std::optional<std::string> stderrFile;
    std::optional<std::string> stdoutFile;
    std::string jvmArgs;
    std::uint32_t nannyPort = 0;
    std::optional<std::string> waitForStop;
    std::uint32_t maxWaitSeconds = kDefaultMaxWaitSeconds;
};

// The value of the rest of a line after its key.
std::string NormalizePropertyValue(const std::string& rest);

// Reads the properties from text (the file's bytes).
ServiceBootConfig ParseBootProperties(const std::string& text);

// false when the file cannot be read (errno set).
bool ReadBootPropertiesFile(const char* path, ServiceBootConfig* config);

// Present and not exactly "false".
bool WaitForStopEnabled(const ServiceBootConfig& config);

// A decimal number read by its leading digits.
std::uint32_t LeadingNumber(const std::string& text);

}  // namespace svcwarden

#endif
