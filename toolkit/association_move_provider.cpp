// Placeholder until the C-MOVE provider is built: a C-MOVE ends the association unanswered.
#include "toolkit/association.h"

template <class T>
OFCondition Association<T>::HandleMoveRequest(T_DIMSE_C_MoveRQ*, T_ASC_PresentationContextID)
{
    return DIMSE_BADCOMMANDTYPE;
}

template class Association<std::string>;
template class Association<std::wstring>;
