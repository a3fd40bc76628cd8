// An independent DIMSE requester for the server's MPPS and storage-commitment tests.
//
//   node dimse_peer.js HOST PORT CALLING_AE CALLED_AE SCRIPT.json
//
// SCRIPT: {"requests": [...], "lingerMs": N, "awaitReports": N, "pduTimeoutMs": N (default 10000),
//          "abortAfterLast": true|false}. Each request is one of
//   {"type": "ncreate", "instance": UID or "", "dataset": {...}}
//   {"type": "nset", "instance": UID, "dataset": {...}}
//   {"type": "naction", "sopClass": UID (default: storage commitment), "dataset": {...}}
//   {"type": "nevent", "eventType": N, "dataset": {...} (optional)}
// with data sets in dcmjs' naturalized form. The association stays open for lingerMs after the last
// answer, so that N-EVENT-REPORTs the server sends on it arrive; they are answered with success.
// With awaitReports it is released as soon as every request is answered and that many N-EVENT-REPORTs
// came; lingerMs is then the longest wait. With abortAfterLast the association is aborted as soon as
// the last answer arrives.
//
// One line per outcome on standard output:
//   response TYPE status=XXXX instance=UID | action=N | event=N   (as the response kind has them)
//   named TYPE class=UID instance=UID   (the response's Affected SOP Class and Instance UIDs, "-" when absent)
//   comment TYPE TEXT   (the response's Error Comment, when it has one)
//   event-report type=N transaction=UID committed=CLASS|INSTANCE,... failed=CLASS|INSTANCE|REASON,...
//   unanswered TYPE          (the association ended before the answer)
//   released | aborted | rejected | network-error TEXT

'use strict';

const fs = require('fs');
const dimse = require('dcmjs-dimse');
const eventReportLine = require('./event_report_line');

const { Client, Dataset } = dimse;
const { NCreateRequest, NSetRequest, NActionRequest, NEventReportRequest } = dimse.requests;
const { NEventReportResponse } = dimse.responses;

const kStorageCommitment = '1.2.840.10008.1.20.1';
const kStorageCommitmentInstance = '1.2.840.10008.1.20.1.1';
const kMpps = '1.2.840.10008.3.1.2.3.3';

dimse.log.setLevel(process.env.DIMSE_PEER_LOG || 'silent');

function hex(status) {
  return Number(status).toString(16).toUpperCase().padStart(4, '0');
}

function makeRequest(step) {
  switch (step.type) {
    case 'ncreate':
      return new NCreateRequest(kMpps, step.instance || '');
    case 'nset':
      return new NSetRequest(kMpps, step.instance);
    case 'naction':
      return new NActionRequest(step.sopClass || kStorageCommitment, kStorageCommitmentInstance, 1);
    case 'nevent':
      return new NEventReportRequest(step.sopClass || kStorageCommitment, kStorageCommitmentInstance,
                                     step.eventType || 1);
    default:
      throw new Error('unknown request type ' + step.type);
  }
}

function main() {
  const [host, port, callingAE, calledAE, scriptFile] = process.argv.slice(2);
  const script = JSON.parse(fs.readFileSync(scriptFile, 'utf8'));
  const client = new Client();
  const pending = new Set();
  let reports = 0;
  let releasing = false;

  function releaseWhenAllCame() {
    if (releasing || !script.awaitReports || reports < script.awaitReports || pending.size > 0 || !client.network)
      return;
    releasing = true;
    client.network.sendAssociationReleaseRequest();
  }

  script.requests.forEach((step, index) => {
    const request = makeRequest(step);
    if (step.dataset)
      request.setDataset(new Dataset(step.dataset));
    const key = step.type + '#' + index;
    pending.add(key);
    request.on('response', (response) => {
      pending.delete(key);
      let line = `response ${step.type} status=${hex(response.getStatus())}`;
      if (step.type === 'ncreate' || step.type === 'nset')
        line += ` instance=${response.getAffectedSopInstanceUid() || '-'}`;
      else if (step.type === 'naction')
        line += ` action=${response.getActionTypeId()}`;
      else
        line += ` event=${response.getEventTypeId()}`;
      console.log(line);
      console.log(`named ${step.type} class=${response.getAffectedSopClassUid() || '-'}` +
                  ` instance=${response.getAffectedSopInstanceUid() || '-'}`);
      if (response.getErrorComment())
        console.log(`comment ${step.type} ${response.getErrorComment()}`);
      if (script.abortAfterLast && index === script.requests.length - 1) {
        console.log('aborting');
        client.abort();
      }
      releaseWhenAllCame();
    });
    client.addRequest(request);
  });

  client.on('nEventReportRequest', (request, callback) => {
    console.log(eventReportLine(request));
    const response = NEventReportResponse.fromRequest(request);
    response.setStatus(0);
    callback(response);
    ++reports;
    setImmediate(releaseWhenAllCame);
  });
  client.on('associationReleased', () => console.log('released'));
  client.on('associationRejected', () => console.log('rejected'));
  client.on('abort', () => console.log('aborted'));
  client.on('networkError', (e) => console.log('network-error ' + (e && e.message ? e.message : e)));
  client.on('closed', () => {
    for (const key of pending)
      console.log('unanswered ' + key.split('#')[0]);
    pending.clear();
    // The linger timer would keep the process waiting for nothing.
    if (script.awaitReports)
      process.exit(0);
  });

  client.send(host, Number(port), callingAE, calledAE, {
    connectTimeout: 5000,
    associationTimeout: 5000,
    pduTimeout: script.pduTimeoutMs || 10000,
    associationLingerTimeout: script.lingerMs || 0,
  });
}

main();
