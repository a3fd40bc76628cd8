#pragma once

#include <string>

// Event 100: a move from `from` to `to` failed with the errno value `error`.
void ReportMoveFailure(const std::string& from, const std::string& to, int error);
