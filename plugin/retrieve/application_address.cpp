/*
 * Builds a DICOM_APPLICATIONS select for one AE title, and the DAL reads its host and port.
 */
#include "plugin/retrieve/application_address.h"

bool GetApplicationAddress(DAL& dal, const std::string& aeTitle, std::string& host, unsigned short& port)
{
    SqlStatement sql("select ae_title, host, port from DICOM_APPLICATIONS where ae_title=");
    sql.Text(aeTitle);
    return dal.GetAEAddress(sql, host, port);
}
