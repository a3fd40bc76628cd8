#pragma once

#include <cstddef>

// The storage SOP classes this system accepts by default. The DICOM library's own table is longer
// and lists classes the system never accepted; acceptance uses this list only.
extern const char* kStorageSopClassUIDs[];
extern const std::size_t kStorageSopClassCount;
