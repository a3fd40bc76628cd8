#pragma once

#include <string>

class ReceivedDataset;

// The UIDs that name the object this thread is handing to the application right now, as they stood in
// its bytes when they arrived, so that the application need not open and parse the file again. Known
// for the length of the hand-over only, and only when all three are plain UIDs that stood once.
class ReceivedIdentity {
public:
    ReceivedIdentity(const std::string& fileSystemName, const ReceivedDataset& received);
    ~ReceivedIdentity();
    ReceivedIdentity(const ReceivedIdentity&) = delete;
    ReceivedIdentity& operator=(const ReceivedIdentity&) = delete;

    // False unless this thread is handing over `fileSystemName` and its UIDs are known.
    static bool Find(const std::string& fileSystemName, std::string& study, std::string& series,
                     std::string& instance);

private:
    std::string file_;
    std::string study_;
    std::string series_;
    std::string instance_;
    bool known_;
    ReceivedIdentity* outer_;
};
