#pragma once

#include <string>

class DcmDataset;

// Saves a copy of an MPPS data set as a DICOM file in Explicit VR Little Endian, behind a meta header
// of its own that names the MPPS SOP class, the instance and this system's implementation, never the
// library's. False, with an ERROR line, when any part fails.
bool SaveMppsFile(const std::string& sopInstanceUID, DcmDataset& dataset, const std::string& file);
