#pragma once

#include <list>
#include <string>
#include <utility>

// (SOP class UID, SOP instance UID) pairs of a storage-commitment request or result.
typedef std::list<std::pair<std::string, std::string> > SopReferenceList;
