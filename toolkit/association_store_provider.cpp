/*
 * Gives the per-store progress hook an empty body, so an association that does not override it
 * leaves each C-STORE's response as the library built it.
 */
#include "toolkit/association.h"
#include "toolkit/callback_records.h"

template <class T>
void Association<T>::OnStoreProgress(StoreCallbackData<T>*, T_DIMSE_StoreProgress*, T_DIMSE_C_StoreRQ*, char*,
                                     DcmDataset**, T_DIMSE_C_StoreRSP*, DcmDataset**)
{
}

template class Association<std::string>;
template class Association<std::wstring>;
