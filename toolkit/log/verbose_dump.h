#pragma once

#include <string>

class DcmDataset;

// Dumps of parameters and datasets are written only with the verbose flag and at INFO.
bool VerboseDumps();

// The dataset as the library prints it; empty for none.
std::string PrintDataset(DcmDataset* dataset);
