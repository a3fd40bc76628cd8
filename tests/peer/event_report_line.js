// The one line that both peers print for a storage-commitment N-EVENT-REPORT they receive:
//   event-report type=N transaction=UID committed=CLASS|INSTANCE,... failed=CLASS|INSTANCE|REASON,...

'use strict';

function describeItems(items, withReason) {
  return (items || [])
    .map((item) => {
      const parts = [item.ReferencedSOPClassUID || '', item.ReferencedSOPInstanceUID || ''];
      if (withReason)
        parts.push(item.FailureReason === undefined ? '' : String(item.FailureReason));
      return parts.join('|');
    })
    .join(',');
}

module.exports = function eventReportLine(request) {
  const data = request.getDataset() ? request.getDataset().getElements() : {};
  return `event-report type=${request.getEventTypeId()} transaction=${data.TransactionUID || '-'}` +
         ` committed=${describeItems(data.ReferencedSOPSequence, false)}` +
         ` failed=${describeItems(data.FailedSOPSequence, true)}`;
};
