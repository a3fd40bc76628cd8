/*
 * Reads key=value lines from a file into a map and reads them again only when the file's
 * modification time or size changes, checking at most once every 20 ms. Get takes the mutex and
 * then calls Refresh, so Refresh assumes its caller already holds the lock.
 */
#include "test_settings.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>

TestSettings::TestSettings(std::string path) : path_(std::move(path)) {}

void TestSettings::Refresh()
{
    // Looked at once per 20 ms at most: the benchmark asks for every stored file.
    const auto now = std::chrono::steady_clock::now();
    if (stamp_ != -1 && now - checked_ < std::chrono::milliseconds(20))
        return;
    checked_ = now;
    struct stat st {};
    long long stamp = 0;
    if (::stat(path_.c_str(), &st) == 0)
        stamp = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec + st.st_size;
    if (stamp == stamp_)
        return;
    stamp_ = stamp;
    values_.clear();
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || line.empty() || line[0] == '#')
            continue;
        // Splits at the first '=', so "a=b=c" stores "b=c" under "a". A key that repeats keeps its
        // last value.
        values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

std::string TestSettings::Get(const std::string& key, const std::string& fallback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Refresh();
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

int TestSettings::GetInt(const std::string& key, int fallback)
{
    const std::string text = Get(key);
    // Text that is empty or absent gives the fallback. std::stoi throws on text that does not
    // start with a number.
    return text.empty() ? fallback : std::stoi(text);
}
