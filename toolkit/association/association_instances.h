// The instances of Association both deliverables use, named once. Every file that defines members of the
// template ends by including this: an explicit instantiation makes only the members defined before it.
// Included last on purpose, so no include guard.
#include <string>

#include "toolkit/association/association.h"

template class Association<std::string>;
template class Association<std::wstring>;
