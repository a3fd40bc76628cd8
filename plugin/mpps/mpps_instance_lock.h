#pragma once

#include <string>

// Holds one MPPS instance for the thread that files a message of it: a second message of the same
// instance waits until the first is filed and recorded, so that each chooses its file name, moves its
// file and writes its rows as if it had come alone. Messages of other instances don't wait.
class MppsInstanceLock {
public:
    explicit MppsInstanceLock(const std::string& sopInstanceUID);
    ~MppsInstanceLock();
    MppsInstanceLock(const MppsInstanceLock&) = delete;
    MppsInstanceLock& operator=(const MppsInstanceLock&) = delete;

private:
    std::string sopInstanceUID_;
};
