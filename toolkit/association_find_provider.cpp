// Placeholder until the C-FIND provider is built: a C-FIND ends the association unanswered.
#include "toolkit/association.h"

template <class T>
OFCondition Association<T>::HandleFindRequest(T_DIMSE_C_FindRQ*, T_ASC_PresentationContextID)
{
    return DIMSE_BADCOMMANDTYPE;
}

template class Association<std::string>;
template class Association<std::wstring>;
