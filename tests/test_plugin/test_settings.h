#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

// key=value lines of "test-config.ini" beside the plug-in, read again whenever the file changes,
// so a test can change an answer (the port, say) while the server runs.
class TestSettings {
public:
    explicit TestSettings(std::string path);
    std::string Get(const std::string& key, const std::string& fallback = std::string());
    int GetInt(const std::string& key, int fallback);
    bool GetBool(const std::string& key, bool fallback) { return GetInt(key, fallback ? 1 : 0) != 0; }

private:
    void Refresh();

    std::string path_;
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
    long long stamp_ = -1;
    std::chrono::steady_clock::time_point checked_;
};
