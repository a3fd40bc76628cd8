#pragma once

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/assoc.h"

// Connection and association parameters as the library prints them, with secrets masked.
std::string DumpAssociation(T_ASC_Association* association, ASC_associateType direction);

// Replaces the value of every "Password:" line of a parameter dump with "[***]".
std::string MaskSecrets(const std::string& dump);
