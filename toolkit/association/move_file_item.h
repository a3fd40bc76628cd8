#pragma once

// One file that a C-MOVE is to send.
template <class T>
struct MoveFileItem {
    T filePath;
    T sopClassUID;
    T sopInstanceUID;
    T transferSyntaxUID;  // may be empty
};
