#pragma once

#include <string>

// Removes the temporary files of received objects ("QWD*.TMP") that a server killed in the middle of a
// transfer left in `folder`. Only files untouched for longer than `idleSeconds` go: another server may
// share the folder and still be writing its own. Each removal is logged.
void RemoveLeftoverTempFiles(const std::string& folder, int idleSeconds);
