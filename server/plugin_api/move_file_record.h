#pragma once

#include <string>

// One file that a C-MOVE is to send.
struct MoveFileRecord {
    std::string filePath;
    std::string sopClassUID;
    std::string sopInstanceUID;
    std::string transferSyntaxUID;  // may be empty
};
