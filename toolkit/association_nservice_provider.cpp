// Placeholder until the N-service provider is built: these requests end the association unanswered.
#include "toolkit/association.h"

// The request and context ID go unnamed because neither is read; the condition returned goes back
// to whatever served the command.
template <class T>
OFCondition Association<T>::HandleActionRequest(T_DIMSE_N_ActionRQ*, T_ASC_PresentationContextID)
{
    return DIMSE_BADCOMMANDTYPE;
}

template <class T>
OFCondition Association<T>::HandleCreateRequest(T_DIMSE_N_CreateRQ*, T_ASC_PresentationContextID)
{
    return DIMSE_BADCOMMANDTYPE;
}

template <class T>
OFCondition Association<T>::HandleSetRequest(T_DIMSE_N_SetRQ*, T_ASC_PresentationContextID)
{
    return DIMSE_BADCOMMANDTYPE;
}

template <class T>
OFCondition Association<T>::HandleEventReportRequest(T_DIMSE_N_EventReportRQ*, T_ASC_PresentationContextID,
                                                     NEventReportHandler*)
{
    return DIMSE_BADCOMMANDTYPE;
}

// An explicit instantiation makes only the members defined before it, so these two lines must stay
// after every definition in the file.
template class Association<std::string>;
template class Association<std::wstring>;
